/* Whether the guest account is supported (and so reserved). */
#include "qelo/user.h"

#include <cstring>

#include "internal/qeloinfo.h"
#include "slib/file.h"

namespace
{
constinit int g_guest_support = -1; /* read once per process */
} // namespace

int QELOUserIsGuestSupport(void) noexcept
{
	if (g_guest_support >= 0)
		return g_guest_support;
	g_guest_support = 1;
	char value[32];
	if (SLIBFileGetKeyValue(qelo::kQeloInfoDefaults, "guestsupport", value, sizeof value, 0) >
	            0 &&
	    std::strcmp(value, "no") == 0)
		g_guest_support = 0;
	return g_guest_support;
}
