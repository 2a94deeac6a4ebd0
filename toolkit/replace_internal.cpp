/* Helpers of the file-replacing recipe. */
#include "replace_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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
	const pid_t self = getpid();
	while (const dirent *e = readdir(dir)) {
		pid_t pid = SiblingPid(e->d_name, base);
		if (pid > 0 && pid != self && kill(pid, 0) != 0 && errno == ESRCH)
			(void) unlinkat(dirfd(dir), e->d_name, 0);
	}
	(void) closedir(dir);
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
