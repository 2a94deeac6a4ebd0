#include "qelo/net.h"

#include <sys/ioctl.h>

#include "slibi/fail.h"
#include "net_internal.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "net_get_mtu_setting";
}

int QELONetGetMTUSetting(const char *szIf) noexcept
{
	if (!szIf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!qelo::NETINameFits(szIf)) {
		QELO_LOG(LOG_ERR, "interface name is too long");
		return -1;
	}
	slib::UniqueFd sock = qelo::NETISocket();
	if (!sock)
		return -1;
	struct ifreq ifr = {};
	if (qelo::NETIRequest(sock.get(), SIOCGIFMTU, szIf, &ifr) != 0)
		return 0;
	return ifr.ifr_mtu;
}
