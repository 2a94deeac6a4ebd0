/* Writing one key of the system settings file under its lock. */
#ifndef SDK_INTERNAL_QELOINFO_H
#define SDK_INTERNAL_QELOINFO_H

#include "toolkit/paths.h"

namespace qelo
{

using slib::kQeloInfo;
using slib::kQeloInfoDefaults;

/* What failed while setting a key; several bits may be set. */
enum : unsigned {
	kInfoNoLock = 0x1,      /* lock_qeloinfo not had in 5 seconds: nothing written */
	kInfoNotWritten = 0x2,  /* the writer refused or failed */
	kInfoNotUnlocked = 0x4, /* the lock could not be released */
};

/* Sets szKey="szValue" in "/etc/qeloinfo.conf" holding lock_qeloinfo
 * exclusive, releasing it on every outcome. 0, or the failure bits (the
 * error record holds the code of the last failure). */
unsigned QELOIInfoSetKey(const char *szKey, const char *szValue) noexcept;

} // namespace qelo

#endif
