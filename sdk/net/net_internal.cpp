/* Interface requests over a socket, ifcfg paths, the bond's names, and
 * ifcfg files saved for a rollback. */
#include "net_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "internal/log.h"
#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/trust.h"

namespace
{

constexpr char kSrc[] = "net_internal";
constexpr char kSavedSuffix[] = ".saved";

/* The whole of the regular file of one name at path: 0, or -1 with errno
 * (ENOENT for a missing file, ELOOP, EMLINK or EINVAL for what is no such
 * file). */
int ReadSingle(const std::string &path, std::string *bytes, struct stat *st)
{
	slib::UniqueFd fd{slib::SLIBIOpenSingle(path.c_str(), O_RDONLY, st)};
	if (!fd)
		return -1;
	char buf[4096];
	for (;;) {
		ssize_t n = read(fd.get(), buf, sizeof buf);
		if (n == 0)
			return 0;
		if (n < 0 && errno != EINTR)
			return -1;
		if (n > 0)
			bytes->append(buf, size_t(n));
	}
}

/* Removes what stands at a saved copy's name before a new one is made
 * there: a copy a killed call left, or an entry no writer made (logged). */
void ClearName(const std::string &path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
		return;
	const bool planted = !S_ISREG(st.st_mode) || st.st_nlink > 1 ||
	                     !slib::SLIBITrusted(st, slib::SLIBIOwners::SelfOrRoot, 0);
	if (unlink(path.c_str()) == 0 && planted)
		slib::SLIBILogRemovedPlanted(path.c_str(), st.st_mode, st.st_uid);
}

} // namespace

namespace qelo
{

void NETIIfcfgRemove(const std::string &path) noexcept
{
	slib::TellReplaceObserver(path.c_str(), slib::FileChange::kInPlaceBefore);
	(void) unlink(path.c_str());
	slib::TellReplaceObserver(path.c_str(), slib::FileChange::kInPlaceAfter);
}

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
	Entry &e = entries_[count_];
	e.path = path;
	e.bytes.clear();
	e.saved_dev = 0;
	e.saved_ino = 0;
	e.existed = ReadSingle(path, &e.bytes, &e.st) == 0;
	if (!e.existed && errno != ENOENT) {
		slib::SLIBILogRefused(path.c_str(), errno);
		return false;
	}
	if (e.existed) {
		const std::string saved = path + kSavedSuffix;
		ClearName(saved);
		slib::FileReplace out;
		if (out.Begin(saved.c_str()) != 0) {
			slib::SLIBILogRefused(saved.c_str(), errno);
			return false;
		}
		out.SetOwner(e.st.st_uid, e.st.st_gid);
		out.SetMode(e.st.st_mode);
		if (out.Write(e.bytes) != 0 || out.Commit(true) != 0)
			return false;
		e.saved_dev = out.Sealed().st_dev;
		e.saved_ino = out.Sealed().st_ino;
	}
	count_++;
	return true;
}

void IfcfgSaves::Restore() noexcept
{
	for (int i = count_ - 1; i >= 0; --i) {
		const Entry &e = entries_[i];
		if (!e.existed) {
			NETIIfcfgRemove(e.path);
			continue;
		}
		slib::FileReplace out;
		bool begun = out.Begin(e.path.c_str()) == 0;
		out.SetOwner(e.st.st_uid, e.st.st_gid);
		out.SetMode(e.st.st_mode);
		if (!begun || out.Write(e.bytes) != 0 || out.Commit() != 0) {
			QELO_LOG(LOG_ERR, "Fail to put back [%s], errno=[%d/%m]", e.path.c_str(),
			         errno);
			continue;
		}
		RemoveSaved(e);
	}
	count_ = 0;
}

void IfcfgSaves::Drop() noexcept
{
	for (int i = 0; i < count_; ++i)
		if (entries_[i].existed)
			RemoveSaved(entries_[i]);
	count_ = 0;
}

void IfcfgSaves::RemoveSaved(const Entry &e) noexcept
{
	const std::string saved = e.path + kSavedSuffix;
	struct stat st;
	if (lstat(saved.c_str(), &st) == 0 && st.st_dev == e.saved_dev && st.st_ino == e.saved_ino)
		(void) unlink(saved.c_str());
}

int NETIIfcfgCopy(const std::string &from, const std::string &to) noexcept
{
	std::string bytes;
	struct stat st;
	if (ReadSingle(from, &bytes, &st) != 0) {
		slib::SLIBILogRefused(from.c_str(), errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	slib::FileReplace out;
	if (out.Begin(to.c_str()) != 0) {
		slib::SLIBILogRefused(to.c_str(), errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (out.Write(bytes) != 0 || out.Commit() != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}

} // namespace qelo
