#include "qelo/net.h"

#include <netinet/in.h>
#include <sys/ioctl.h>

#include "net_internal.h"

int NetGetIfAddrNetmask(const char *szIf, uint32_t *puAddr, uint32_t *puMask) noexcept
{
	if (!qelo::NETINameFits(szIf) || !puAddr || !puMask)
		return 0;
	slib::UniqueFd sock = qelo::NETISocket();
	if (!sock)
		return 0;
	struct ifreq ifr = {};
	if (qelo::NETIRequest(sock.get(), SIOCGIFADDR, szIf, &ifr) != 0)
		return 0;
	*puAddr = reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr)->sin_addr.s_addr;
	if (qelo::NETIRequest(sock.get(), SIOCGIFNETMASK, szIf, &ifr) != 0)
		return 0;
	*puMask = reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_netmask)->sin_addr.s_addr;
	return 1;
}
