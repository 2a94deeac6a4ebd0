/* Moving an entry that someone else made out of a fixed name. */
#include "toolkit/shared_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

/* Removes the entry name in dirfd and what a folder there holds, never
 * following a link; what cannot be removed stays. */
void RemoveEntry(int dirfd, const char *name, int depth)
{
	if (unlinkat(dirfd, name, 0) == 0 || (errno != EISDIR && errno != EPERM) || depth > 16)
		return;
	const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
	if (fd >= 0 && !dir)
		(void) close(fd);
	while (const struct dirent *e = dir ? readdir(dir) : nullptr) {
		if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
			RemoveEntry(::dirfd(dir), e->d_name, depth + 1);
	}
	if (dir)
		(void) closedir(dir);
	(void) unlinkat(dirfd, name, AT_REMOVEDIR);
}

/* What was set aside from path stays a handful: the oldest beyond
 * kKeptAside go, room made for one more, so that a user who re-makes a
 * fixed name in a loop cannot fill its folder through the processes that
 * set it aside. */
void PruneAside(const char *path)
{
	constexpr size_t kKeptAside = 3;
	const std::string whole(path);
	const size_t slash = whole.rfind('/');
	const std::string folder = slash == 0 ? "/" : whole.substr(0, slash),
	                  stem = whole.substr(slash + 1) + ".untrusted.";
	DIR *dir = opendir(folder.c_str());
	if (!dir)
		return;
	std::vector<std::pair<struct timespec, std::string>> aside;
	while (const struct dirent *e = readdir(dir)) {
		struct stat st;
		if (std::strncmp(e->d_name, stem.c_str(), stem.size()) == 0 &&
		    fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
			aside.emplace_back(st.st_ctim, e->d_name);
	}
	/* Newest first: a set-aside entry's change time is its move. */
	std::sort(aside.begin(), aside.end(), [](const auto &a, const auto &b) {
		return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec > b.first.tv_sec
		                                        : a.first.tv_nsec > b.first.tv_nsec;
	});
	for (size_t i = kKeptAside; i < aside.size(); i++)
		RemoveEntry(::dirfd(dir), aside[i].second.c_str(), 0);
	(void) closedir(dir);
}

} // namespace

int SLIBISetAside(const char *path, const struct stat &judged)
{
	/* Before the move, not between it and the caller's use of the name. */
	PruneAside(path);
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
