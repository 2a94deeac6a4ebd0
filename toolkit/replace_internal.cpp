/* Helpers of the file-replacing recipe. */
#include "replace_internal.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "toolkit/trust.h"

namespace slib::replace_internal
{

namespace
{

constexpr char kSiblingMark[] = ".qelo-new.";
constexpr size_t kUnique = 6;

/* n letters and digits, as random as the kernel gives them. */
void RandomAlnum(char *out, size_t n)
{
	static constexpr char kAlnum[] =
	        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	unsigned char bytes[kUnique];
	if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
		/* Uniqueness is checked at creation; this only has to vary. */
		static unsigned counter;
		unsigned seed = unsigned(getpid()) * 2654435761u + counter++;
		for (unsigned char &b : bytes)
			b = (unsigned char) ((seed = seed * 1103515245u + 12345u) >> 16);
	}
	for (size_t i = 0; i < n; i++)
		out[i] = kAlnum[bytes[i % sizeof bytes] % (sizeof kAlnum - 1)];
}

/* Removes the sibling name in dir when no writer holds it. */
void RemoveWhenDead(int dir, const char *name)
{
	UniqueFd fd{openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
	struct stat held, named;
	if (!fd || fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
	    !SLIBITrusted(held, SLIBIOwners::Self, 0) || flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
		return;
	/* Only the file whose lock was taken: its name may have changed hands. */
	if (fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
	    named.st_ino == held.st_ino)
		(void) unlinkat(dir, name, 0);
}

} // namespace

std::string ParentOf(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	return !slash ? "." : slash == path ? "/" : std::string(path, size_t(slash - path));
}

std::string_view BaseOf(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	return slash ? slash + 1 : path;
}

int SiblingName(const char *path, char *out, size_t size)
{
	std::string_view base = BaseOf(path);
	int dir_len = int(base.data() - path);
	int n = std::snprintf(out, size, "%.*s.%.*s%sXXXXXX", dir_len, path, int(base.size()),
	                      base.data(), kSiblingMark);
	if (n < 0 || size_t(n) >= size || base.size() + sizeof kSiblingMark + kUnique > NAME_MAX) {
		if (size)
			out[0] = '\0';
		errno = ENAMETOOLONG;
		return -1;
	}
	RandomAlnum(out + n - kUnique, kUnique);
	return 0;
}

bool IsSiblingName(std::string_view name, std::string_view base)
{
	constexpr std::string_view mark = kSiblingMark;
	if (name.size() != 1 + base.size() + mark.size() + kUnique || name[0] != '.' ||
	    name.substr(1, base.size()) != base ||
	    name.substr(1 + base.size(), mark.size()) != mark)
		return false;
	for (char c : name.substr(name.size() - kUnique))
		if (!std::isalnum(static_cast<unsigned char>(c)))
			return false;
	return true;
}

void RemoveDeadSiblings(const char *path)
{
	std::string_view base = BaseOf(path);
	int fd = open(ParentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (fd < 0)
		return;
	DIR *dir = fdopendir(fd);
	if (!dir) {
		(void) close(fd);
		return;
	}
	while (const dirent *e = readdir(dir)) {
		if (IsSiblingName(e->d_name, base))
			RemoveWhenDead(dirfd(dir), e->d_name);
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
