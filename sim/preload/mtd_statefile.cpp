/* State files of the flash family: read and replaced whole, in lines of
 * blank-separated words. */
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

bool WriteAll(int fd, const std::string &text)
{
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = Real().write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

std::vector<std::string> Words(const std::string &line)
{
	std::vector<std::string> words;
	size_t i = 0;
	while (i < line.size()) {
		while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
			++i;
		if (i >= line.size() || line[i] == '#')
			break;
		size_t j = i;
		while (j < line.size() && line[j] != ' ' && line[j] != '\t')
			++j;
		words.push_back(line.substr(i, j - i));
		i = j;
	}
	return words;
}

} // namespace

/* Whole contents of a state file; false when it does not exist. */
bool ReadState(const char *name, std::string *out)
{
	int fd = Real().open(StatePath(name).c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	out->clear();
	char buf[4096];
	for (;;) {
		ssize_t n = Real().read(fd, buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		out->append(buf, static_cast<size_t>(n));
	}
	Real().close(fd);
	return true;
}

/* Replaces a state file through a temporary sibling. */
bool WriteState(const char *name, const std::string &text)
{
	std::string path = StatePath(name);
	std::string tmp = path + ".tmp";
	int fd = Real().open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return false;
	bool ok = WriteAll(fd, text);
	ok = Real().close(fd) == 0 && ok;
	if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
		(void) unlink(tmp.c_str());
		return false;
	}
	return true;
}

void ForEachLine(const std::string &text, const LineFn &fn)
{
	size_t pos = 0;
	while (pos < text.size()) {
		size_t nl = text.find('\n', pos);
		if (nl == std::string::npos)
			nl = text.size();
		auto words = Words(text.substr(pos, nl - pos));
		if (!words.empty())
			fn(words);
		pos = nl + 1;
	}
}

bool Number(const std::string &s, uint64_t *out)
{
	if (s.empty())
		return false;
	char *end = nullptr;
	errno = 0;
	unsigned long long v = std::strtoull(s.c_str(), &end, 0);
	if (errno || *end)
		return false;
	*out = v;
	return true;
}

/* "mtdN" -> N, else -1. */
int DeviceOfName(const std::string &s)
{
	uint64_t n;
	if (s.compare(0, 3, "mtd") != 0 || !Number(s.substr(3), &n) || n > 255)
		return -1;
	return static_cast<int>(n);
}

} // namespace sim::mtd
