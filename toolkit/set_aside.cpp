/* Moving an entry that someone else made out of a fixed name. */
#include "toolkit/shared_dir.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "toolkit/log.h"

namespace slib
{
namespace
{

bool SameEntry(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* A name beside path that nothing holds yet (renameat2 refuses a taken
 * one), unguessable so that no one can hold it first for long. */
std::string NameBeside(const char *path)
{
	static thread_local std::mt19937_64 random{std::random_device{}()};
	char tail[32];
	std::snprintf(tail, sizeof tail, ".untrusted.%016llx",
	              static_cast<unsigned long long>(random()));
	return std::string(path) + tail;
}

} // namespace

int SLIBISetAside(const char *path, const struct stat &judged)
{
	for (int attempt = 0; attempt < 8; attempt++) {
		const std::string aside = NameBeside(path);
		if (renameat2(AT_FDCWD, path, AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
			if (errno == EEXIST)
				continue;
			/* Gone already: moved by another process, or removed. */
			return errno == ENOENT ? 0 : -1;
		}
		struct stat moved;
		if (lstat(aside.c_str(), &moved) == 0 && !SameEntry(moved, judged)) {
			/* Another process put a new entry in place after the caller's
			 * look: it is that process's, and goes back. */
			if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path, RENAME_NOREPLACE) !=
			    0)
				SLIBILog(LOG_ERR, "%s moved to %s and not put back: errno=%d/%m",
				         path, aside.c_str(), errno);
			return 0;
		}
		SLIBILog(LOG_WARNING, "%s not trusted (uid %u, mode %o): set aside as %s", path,
		         static_cast<unsigned>(judged.st_uid),
		         static_cast<unsigned>(judged.st_mode), aside.c_str());
		return 0;
	}
	errno = EEXIST;
	return -1;
}

} // namespace slib
