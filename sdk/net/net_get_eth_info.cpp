#include "qelo/net.h"

#include <cerrno>
#include <linux/ethtool.h>
#include <linux/sockios.h>

#include "slibi/fail.h"
#include "net_internal.h"

namespace
{
constexpr char kSrc[] = "net_get_eth_info";

int SpeedCode(unsigned speed)
{
	return speed == SPEED_10 || speed == SPEED_100 || speed == SPEED_1000
	               ? static_cast<int>(speed)
	               : -1;
}
} // namespace

int QELONetGetEthInfo(QELONETETHINFO *pEth, const char *szIf) noexcept
{
	if (!pEth || !qelo::NETINameFits(szIf))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::UniqueFd sock = qelo::NETISocket();
	if (!sock)
		return SLIB_FAIL(ERR_SYSTEM);
	struct ethtool_cmd cmd = {};
	cmd.cmd = ETHTOOL_GSET;
	struct ifreq ifr = {};
	ifr.ifr_data = reinterpret_cast<char *>(&cmd);
	if (qelo::NETIRequest(sock.get(), SIOCETHTOOL, szIf, &ifr) == 0) {
		pEth->iSpeed = SpeedCode(ethtool_cmd_speed(&cmd));
		pEth->iDuplex =
		        cmd.duplex == DUPLEX_HALF || cmd.duplex == DUPLEX_FULL ? cmd.duplex : -1;
	} else if (errno != EOPNOTSUPP) {
		return SLIB_FAIL(ERR_SYSTEM);
	}
	sock.reset();
	int mtu = QELONetGetMTUSetting(szIf);
	if (mtu < 1) {
		pEth->iMTU = -1;
		return SLIB_FAIL(ERR_SYSTEM);
	}
	pEth->iMTU = mtu;
	return 0;
}
