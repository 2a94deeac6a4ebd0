#include "qelo/net.h"

#include <cstdlib>
#include <sys/ioctl.h>

#include "slibi/fail.h"
#include "net_internal.h"

namespace
{
constexpr char kSrc[] = "net_set_mtu_eth";
}

int QELONetSetMTUEth(const char *szMTU, const char *szIf) noexcept
{
	if (!szMTU || !qelo::NETINameFits(szIf))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::UniqueFd sock = qelo::NETISocket();
	if (!sock)
		return SLIB_FAIL(ERR_SYSTEM);
	struct ifreq ifr = {};
	ifr.ifr_mtu = std::atoi(szMTU);
	if (qelo::NETIRequest(sock.get(), SIOCSIFMTU, szIf, &ifr) != 0)
		return SLIB_FAIL(ERR_SYSTEM);
	return 0;
}
