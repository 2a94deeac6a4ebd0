#include "net_internal.h"

#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace qelo
{

constinit char g_net_names[kNetNameSlots][IFNAMSIZ] = {};

bool NETINameFits(const char *szIf) noexcept
{
	return szIf && std::strlen(szIf) <= static_cast<size_t>(kNetNameMax);
}

slib::UniqueFd NETISocket() noexcept
{
	return slib::UniqueFd{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
}

int NETIRequest(int fd, unsigned long request, const char *szIf, struct ifreq *ifr) noexcept
{
	std::memset(ifr->ifr_name, 0, sizeof(ifr->ifr_name));
	std::memcpy(ifr->ifr_name, szIf, std::strlen(szIf));
	return ioctl(fd, request, ifr);
}

} // namespace qelo
