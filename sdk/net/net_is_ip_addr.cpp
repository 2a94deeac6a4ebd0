#include "qelo/net.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "net_is_ip_addr";
}

int QELONetIsIPAddr(const char *szIP) noexcept
{
	int parts[4];
	if (QELONetSepIP(szIP, parts) != 4)
		return 0;
	/* Compared unsigned, so a negative part is out of every range. */
	auto u = [&](int i) { return static_cast<unsigned>(parts[i]); };
	bool usable = u(0) >= 1 && u(0) <= 223 && u(0) != 127 && u(1) <= 255 && u(2) <= 255 &&
	              u(3) <= 254;
	if (!usable) {
		SLIBErrSet(ERR_BAD_IP_ADDRESS, kSrc, __LINE__);
		return 0;
	}
	return 1;
}
