#include "qelo/net.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "net_sep_ip";
}

int QELONetSepIP(const char *szIP, int aiParts[4]) noexcept
{
	if (!szIP || !aiParts)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char text[32];
	std::snprintf(text, sizeof(text), "%s", szIP);
	const char *p = text;
	for (int i = 0; i < 4; i++) {
		char *end = nullptr;
		errno = 0;
		long part = std::strtol(p, &end, 0);
		/* On a 64-bit host a long holds what the appliance's 32-bit
		 * conversion could not: such a part is as malformed as it is there. */
		bool in_range = errno != ERANGE && part >= INT_MIN && part <= INT_MAX;
		char want = i < 3 ? '.' : '\0';
		if (!in_range || *end != want)
			return (SLIBErrSet(ERR_BAD_IP_ADDRESS, kSrc, __LINE__), i);
		aiParts[i] = static_cast<int>(part);
		p = end + 1;
	}
	return 4;
}
