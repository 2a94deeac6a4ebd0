/* Ethernet settings of the emulated appliance's interfaces: a veth answers
 * ETHTOOL_GSET with 10000 Mb/s, which the appliance's Ethernet chips never
 * report. With a state file "ethtool.<interface>" the request is answered
 * from it (see sim/README.md); every other interface request goes to the
 * kernel of the sandbox's network namespace. */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <string>
#include <unistd.h>

#include "sim.h"

namespace sim
{

bool NetIoctl(int, unsigned long request, void *arg, int *result)
{
	if (request != SIOCETHTOOL || !arg)
		return false;
	auto *ifr = static_cast<struct ifreq *>(arg);
	auto *cmd = reinterpret_cast<struct ethtool_cmd *>(ifr->ifr_data);
	if (!cmd || cmd->cmd != ETHTOOL_GSET)
		return false;
	char name[IFNAMSIZ + 1] = {};
	std::memcpy(name, ifr->ifr_name, IFNAMSIZ);
	std::string file = std::string("ethtool.") + name;
	if (access(StatePath(file.c_str()).c_str(), F_OK) != 0)
		return false;
	if (int err = StateErrno(file.c_str(), "errno")) {
		errno = err;
		*result = -1;
		return true;
	}
	std::string speed = "1000", duplex = "1";
	(void) StateGet(file.c_str(), "speed", &speed);
	(void) StateGet(file.c_str(), "duplex", &duplex);
	std::memset(cmd, 0, sizeof(*cmd));
	cmd->cmd = ETHTOOL_GSET;
	ethtool_cmd_speed_set(cmd, static_cast<__u32>(std::strtoul(speed.c_str(), nullptr, 10)));
	cmd->duplex = static_cast<__u8>(std::strtoul(duplex.c_str(), nullptr, 10));
	cmd->port = PORT_TP;
	cmd->autoneg = AUTONEG_ENABLE;
	*result = 0;
	return true;
}

} // namespace sim
