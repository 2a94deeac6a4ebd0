/* A share section's "guest ok" and "writeable" from access for everybody. */
#include "share_internal.h"

#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "share_ftype_set_to_conf";
} // namespace

int ShareFTypeSetToConf(int fType, char *szGuestOk, char *szWriteable, int cbGuestOk,
                        int cbWriteable) noexcept
{
	if (fType <= 0 || !szGuestOk || !szWriteable || cbGuestOk <= 3 || cbWriteable <= 3)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *guest, *write;
	if (fType & QELO_SHARE_NO_ACCESS) {
		guest = "no";
		write = "no";
	} else if (fType & QELO_SHARE_READ_WRITE) {
		guest = "yes";
		write = "yes";
	} else if (fType & QELO_SHARE_READ_ONLY) {
		guest = "yes";
		write = "no";
	} else {
		return SLIB_FAIL(ERR_BAD_SHARE_TYPE);
	}
	std::strcpy(szGuestOk, guest);
	std::strcpy(szWriteable, write);
	return 0;
}
