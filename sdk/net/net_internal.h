/* Helpers shared by the files of the network module. */
#ifndef SDK_NET_INTERNAL_H
#define SDK_NET_INTERNAL_H

#include <net/if.h>

#include "core/internal/raii.h"

namespace qelo
{

/* The request's name field holds 15 characters and its NUL. */
constexpr int kNetNameMax = IFNAMSIZ - 1;

/* The interface names of the last "/proc/net/dev" reading, process-wide. */
constexpr int kNetNameSlots = 8;
extern constinit char g_net_names[kNetNameSlots][IFNAMSIZ];

/* A name that fits a request. */
bool NETINameFits(const char *szIf) noexcept;
/* A new Internet datagram socket for interface requests (empty on failure). */
slib::UniqueFd NETISocket() noexcept;
/* Puts the (fitting) name into the cleared name field of *ifr, whose other
 * fields the caller has set, and makes the request: the ioctl's result. */
int NETIRequest(int fd, unsigned long request, const char *szIf, struct ifreq *ifr) noexcept;

} // namespace qelo

#endif
