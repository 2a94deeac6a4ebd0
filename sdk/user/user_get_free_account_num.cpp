/* How many more accounts the appliance allows. */
#include "qelo/user.h"

#include <cstdlib>

#include "internal/qeloinfo.h"
#include "slib/file.h"

int QELOUserGetFreeAccountNum(void) noexcept
{
	int n = QELOUserTotalNum(QELO_USER_ENUM_LOCAL | QELO_USER_ENUM_DOMAIN);
	if (n < 0)
		return -1;
	char value[33] = "";
	if (SLIBFileGetKeyValue(qelo::kQeloInfoDefaults, "maxaccounts", value, sizeof value, 0) < 0)
		return -1;
	/* An absent or empty limit leaves no room; so does a store already
	 * holding more users than the limit allows. */
	int max = value[0] ? std::atoi(value) : n;
	return max > n ? max - n : 0;
}
