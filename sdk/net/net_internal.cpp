/* Interface requests over a socket, ifcfg paths, the bond's names, and
 * ifcfg files saved for a rollback. */
#include "net_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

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

std::string NETIIfcfgPath(const char *szIf)
{
	return std::string(kIfcfgPrefix) + szIf;
}

void NETIBondNames(const QELONETLINKAGGR *pAggr, BondNames *names) noexcept
{
	std::memset(names, 0, sizeof(*names));
	std::memcpy(names->bond, pAggr->szName, sizeof(pAggr->szName));
	for (int i = 0; i < pAggr->cSlave; ++i)
		std::memcpy(names->slaves[i], pAggr->rgszSlave[i], sizeof(pAggr->rgszSlave[i]));
}

bool IfcfgSaves::Save(const std::string &path) noexcept
{
	for (int i = 0; i < count_; ++i)
		if (entries_[i].path == path)
			return true;
	if (count_ == kMax)
		return false;
	struct stat st;
	bool existed = lstat(path.c_str(), &st) == 0;
	if (!existed && errno != ENOENT)
		return false;
	if (existed) {
		std::string q = slib::ShellQuote(path);
		if (slib::RunShell("/bin/cp -f " + q + " " + slib::ShellQuote(path + ".saved")) !=
		    0)
			return false;
	}
	entries_[count_++] = Entry{path, existed};
	return true;
}

void IfcfgSaves::Restore() noexcept
{
	for (int i = count_ - 1; i >= 0; --i) {
		const Entry &e = entries_[i];
		if (e.existed)
			(void) slib::RunShell("/bin/mv -f " + slib::ShellQuote(e.path + ".saved") +
			                      " " + slib::ShellQuote(e.path));
		else
			(void) unlink(e.path.c_str());
	}
	count_ = 0;
}

void IfcfgSaves::Drop() noexcept
{
	for (int i = 0; i < count_; ++i)
		if (entries_[i].existed)
			(void) unlink((entries_[i].path + ".saved").c_str());
	count_ = 0;
}

} // namespace qelo
