/* Helpers of the file-replacing recipe. */
#include "replace_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slib::replace_internal
{

std::string ParentOf(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	return !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
}

pid_t SiblingPid(std::string_view name, std::string_view base)
{
	constexpr size_t kUnique = 6;
	if (!name.starts_with(base) || name.size() < base.size() + 3 + kUnique ||
	    name[base.size()] != '.')
		return 0;
	name.remove_prefix(base.size() + 1);
	long pid = 0;
	size_t n = 0;
	for (; n < name.size() && n < 10 && std::isdigit(static_cast<unsigned char>(name[n])); n++)
		pid = pid * 10 + (name[n] - '0');
	if (n == 0 || name[0] == '0' || pid > INT_MAX || name.size() != n + 1 + kUnique ||
	    name[n] != '.')
		return 0;
	for (char c : name.substr(n + 1))
		if (!std::isalnum(static_cast<unsigned char>(c)))
			return 0;
	return pid_t(pid);
}

namespace
{

/* Whether a descriptor of this process refers to the file ino of dev. A
 * writer of this process holds its sibling open from its creation to its
 * rename, so a sibling named with this process's id that none refers to
 * was left by an earlier process that had the same id (before a reboot, or
 * in another process-id namespace). */
bool HeldHere(dev_t dev, ino_t ino)
{
	DIR *fds = opendir("/proc/self/fd");
	if (!fds)
		return true;
	bool held = false;
	while (const dirent *e = readdir(fds)) {
		struct stat st;
		if (std::isdigit(static_cast<unsigned char>(e->d_name[0])) &&
		    fstat(std::atoi(e->d_name), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
			held = true;
	}
	(void) closedir(fds);
	return held;
}

bool Gone(int dir, const char *name, pid_t pid)
{
	if (pid != getpid())
		return kill(pid, 0) != 0 && errno == ESRCH;
	struct stat st;
	return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !HeldHere(st.st_dev, st.st_ino);
}

} // namespace

void RemoveGoneSiblings(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	std::string_view base = slash ? slash + 1 : path;
	int fd = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return;
	DIR *dir = fdopendir(fd);
	if (!dir) {
		(void) close(fd);
		return;
	}
	while (const dirent *e = readdir(dir)) {
		pid_t pid = SiblingPid(e->d_name, base);
		if (pid > 0 && Gone(dirfd(dir), e->d_name, pid))
			(void) unlinkat(dirfd(dir), e->d_name, 0);
	}
	(void) closedir(dir);
}

namespace
{

/* The umask as the kernel shows it ("Umask:\t0022"): 0, or -1 where the
 * line is missing (kernels before 4.7) or unreadable. */
int ReadUmask(mode_t *mask)
{
	int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	/* The line comes second, after the command's name. */
	char buf[1024];
	ssize_t n = read(fd, buf, sizeof(buf) - 1);
	(void) close(fd);
	if (n <= 0)
		return -1;
	buf[n] = '\0';
	const char *line = std::strstr(buf, "\nUmask:");
	if (!line)
		return -1;
	char *end;
	unsigned long value = std::strtoul(line + 7, &end, 8);
	if (end == line + 7 || value > 0777)
		return -1;
	*mask = mode_t(value);
	return 0;
}

} // namespace

mode_t CreationMode()
{
	/* The umask is the process's, shared by its threads: setting it to
	 * read it would let a file another thread creates meanwhile get mode
	 * 0666. Only where the kernel does not show it is it read that way. */
	mode_t mask;
	if (ReadUmask(&mask) != 0) {
		mask = umask(0);
		(void) umask(mask);
	}
	return 0666 & ~mask;
}

int AboveStdio(int fd)
{
	if (fd < 0 || fd > 2)
		return fd;
	int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
	int err = errno;
	(void) close(fd);
	errno = err;
	return moved;
}

} // namespace slib::replace_internal
