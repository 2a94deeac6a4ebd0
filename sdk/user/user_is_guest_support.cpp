/* Whether the guest account is supported (and so reserved). */
#include "qelo/user.h"

#include <atomic>
#include <cstring>

#include "internal/qeloinfo.h"
#include "slib/file.h"

namespace
{
/* Read once per process; threads that ask at once may each read it, and
 * none sees a value before it is read whole. */
constinit std::atomic<int> g_guest_support{-1};
} // namespace

int QELOUserIsGuestSupport(void) noexcept
{
	int known = g_guest_support.load();
	if (known >= 0)
		return known;
	int support = 1;
	char value[32];
	if (SLIBFileGetKeyValue(qelo::kQeloInfoDefaults, "guestsupport", value, sizeof value, 0) >
	            0 &&
	    std::strcmp(value, "no") == 0)
		support = 0;
	g_guest_support.store(support);
	return support;
}
