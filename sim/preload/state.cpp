/* Reading the stand-in's key=value state files and appending to its journals. */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string_view>
#include <unistd.h>

#include "sim.h"

namespace sim
{

namespace
{

std::string_view Trim(std::string_view s)
{
	while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
		s.remove_prefix(1);
	while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
		s.remove_suffix(1);
	return s;
}

struct ErrnoName {
	const char *name;
	int value;
};

constexpr ErrnoName kErrnoNames[] = {
        {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EIO", EIO},     {"EAGAIN", EAGAIN},
        {"ENOMEM", ENOMEM}, {"EFAULT", EFAULT}, {"EBUSY", EBUSY}, {"ENODEV", ENODEV},
        {"EINVAL", EINVAL}, {"ENOSPC", ENOSPC}, {"EROFS", EROFS}, {"ENOSYS", ENOSYS},
};

} // namespace

bool StateGet(const char *file, const char *key, std::string *value)
{
	std::ifstream in(StatePath(file));
	std::string line;
	while (std::getline(in, line)) {
		std::string_view text = Trim(line);
		if (text.empty() || text.front() == '#')
			continue;
		size_t eq = text.find('=');
		if (eq == std::string_view::npos || Trim(text.substr(0, eq)) != key)
			continue;
		std::string_view v = Trim(text.substr(eq + 1));
		if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
			v = v.substr(1, v.size() - 2);
		*value = v;
		return true;
	}
	return false;
}

int StateErrno(const char *file, const char *key)
{
	std::string v;
	if (!StateGet(file, key, &v) || v.empty())
		return 0;
	for (const auto &e : kErrnoNames)
		if (v == e.name)
			return e.value;
	return std::atoi(v.c_str());
}

void JournalAppend(const char *file, const std::string &line)
{
	int saved = errno;
	int fd = open(StatePath(file).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	if (fd >= 0) {
		std::string text = line + "\n";
		/* One write per line: lines of concurrent processes never mix. */
		(void) !write(fd, text.data(), text.size());
		close(fd);
	}
	errno = saved;
}

} // namespace sim
