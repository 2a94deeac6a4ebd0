#include "qelo/net.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "net_internal.h"

namespace
{
constexpr char kSrc[] = "net_get_interface_info";

/* Fills the name table from "/proc/net/dev" (two header lines, then one
 * "name: counters" line an interface). Names past the table's slots are
 * left out. The count, or -1. */
int ReadNames()
{
	slib::StdioFile fp{std::fopen("/proc/net/dev", "re")};
	if (!fp)
		return -1;
	char line[512];
	int count = 0, lineno = 0;
	while (std::fgets(line, sizeof(line), fp.get())) {
		if (++lineno <= 2)
			continue;
		char *colon = std::strchr(line, ':');
		if (colon)
			*colon = '\0';
		char *name = line + std::strspn(line, " \t");
		if (count < qelo::kNetNameSlots) {
			std::snprintf(qelo::g_net_names[count], IFNAMSIZ, "%.*s", qelo::kNetNameMax,
			              name);
			count++;
		}
	}
	if (std::ferror(fp.get()))
		return -1;
	return count;
}

/* Whether an interface with these flags is up and of the kind. */
bool Wanted(unsigned flags, int kind)
{
	if (!(flags & IFF_UP) || (flags & (IFF_LOOPBACK | IFF_POINTOPOINT)))
		return false;
	if (kind == QELO_NETIF_NO_BOND_MASTER && (flags & IFF_MASTER))
		return false;
	if (kind == QELO_NETIF_NO_BOND_SLAVE && (flags & IFF_SLAVE))
		return false;
	return true;
}

void Fill(int sock, const char *name, short flags, QELONETIFINFO *rec)
{
	std::memcpy(rec->szName, name, sizeof(rec->szName));
	rec->iFlags = flags;
	rec->iLink = (flags & IFF_RUNNING) ? QELO_NETIF_LINK_UP : 0;
	struct ifreq ifr = {};
	if (qelo::NETIRequest(sock, SIOCGIFHWADDR, name, &ifr) == 0)
		std::memcpy(rec->abHwAddr, ifr.ifr_hwaddr.sa_data, sizeof(rec->abHwAddr));
	if (qelo::NETIRequest(sock, SIOCGIFADDR, name, &ifr) == 0) {
		const auto *in = reinterpret_cast<const struct sockaddr_in *>(&ifr.ifr_addr);
		(void) inet_ntop(AF_INET, &in->sin_addr, rec->szIPAddr, sizeof(rec->szIPAddr));
	}
}
} // namespace

int QELONetGetInterfaceInfo(QELONETIFINFO *pInfo, int cMax, int iKind) noexcept
{
	if (cMax < 0 || iKind == 0 || iKind == 4)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int names = ReadNames();
	if (names < 0)
		return -1;
	slib::UniqueFd sock = qelo::NETISocket();
	if (!sock)
		return -1;
	int taken = 0;
	for (int i = 0; i < names && taken < cMax; i++) {
		const char *name = qelo::g_net_names[i];
		struct ifreq ifr = {};
		if (qelo::NETIRequest(sock.get(), SIOCGIFFLAGS, name, &ifr) != 0)
			continue;
		if (!Wanted(static_cast<unsigned short>(ifr.ifr_flags), iKind))
			continue;
		if (pInfo)
			Fill(sock.get(), name, ifr.ifr_flags, &pInfo[taken]);
		taken++;
	}
	if (pInfo)
		std::qsort(pInfo, taken, sizeof(*pInfo), NetInterfaceNameCompare);
	return taken;
}
