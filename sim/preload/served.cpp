/* Kernel files that this machine's kernel lacks, served from the state
 * directory. The sandbox's /proc is a real procfs, so a bond's status file
 * "/proc/net/bonding/<bond>" cannot be laid out there: opening it opens the
 * state file "proc_net_bonding/<bond>" instead. */
#include <cstring>
#include <string>

#include "sim.h"

namespace sim
{

bool ServedPath(const char *path, std::string *host)
{
	constexpr char kBonding[] = "/proc/net/bonding/";
	if (!path || std::strncmp(path, kBonding, sizeof(kBonding) - 1) != 0)
		return false;
	const char *name = path + sizeof(kBonding) - 1;
	if (!*name || std::strchr(name, '/'))
		return false;
	*host = StatePath("proc_net_bonding/") + name;
	return true;
}

} // namespace sim
