/* State and journal of the emulated flash. */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

template <typename Fn>
Fn Next(const char *name)
{
	return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

Libc LoadLibc()
{
	Libc c{};
	c.open = Next<decltype(c.open)>("open");
	c.openat = Next<decltype(c.openat)>("openat");
	c.close = Next<decltype(c.close)>("close");
	c.read = Next<decltype(c.read)>("read");
	c.write = Next<decltype(c.write)>("write");
	c.pread = Next<decltype(c.pread)>("pread");
	c.pwrite = Next<decltype(c.pwrite)>("pwrite");
	c.dup = Next<decltype(c.dup)>("dup");
	c.dup2 = Next<decltype(c.dup2)>("dup2");
	c.dup3 = Next<decltype(c.dup3)>("dup3");
	c.fcntl = Next<decltype(c.fcntl)>("fcntl");
	c.ftruncate = Next<decltype(c.ftruncate)>("ftruncate");
	c.truncate = Next<decltype(c.truncate)>("truncate");
	return c;
}

bool ParseFlash(const std::string &text, Flash *f)
{
	bool ok = true;
	ForEachLine(text, [&](const std::vector<std::string> &w) {
		uint64_t a = 0, b = 0, c = 0;
		if (w[0] == "erasesize" && w.size() == 2 && Number(w[1], &a) && a > 0)
			f->erasesize = a;
		else if (w[0] == "whole" && w.size() == 2 && Number(w[1], &a))
			f->whole = a != 0;
		else if (w[0] == "blocks" && w.size() == 2 && Number(w[1], &a))
			f->blocks = a;
		else if (w[0] == "formatted" && w.size() == 2 && Number(w[1], &a))
			f->formatted = a != 0;
		else if (w[0] == "device" && w.size() == 4 && Number(w[1], &a) &&
		         Number(w[2], &b) && Number(w[3], &c) && a < 256)
			f->devices.push_back({static_cast<int>(a), b, c});
		else if (w[0] == "lock" && w.size() == 3 && Number(w[1], &a) && Number(w[2], &b))
			f->locks.push_back({a, b});
		else
			ok = false;
	});
	std::sort(f->devices.begin(), f->devices.end(),
	          [](const Device &x, const Device &y) { return x.num < y.num; });
	if (!ok)
		std::fprintf(stderr, "sim: bad line in %s\n", StatePath("flash").c_str());
	return ok;
}

std::string FormatDevices(const std::vector<Device> &devices)
{
	std::string text;
	char line[128];
	for (const auto &d : devices) {
		std::snprintf(line, sizeof(line), "device %d 0x%" PRIX64 " 0x%" PRIX64 "\n", d.num,
		              d.start, d.size);
		text += line;
	}
	return text;
}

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

const Libc &Real()
{
	static const Libc libc = LoadLibc();
	return libc;
}

Device *Flash::Find(int num)
{
	for (auto &d : devices)
		if (d.num == num)
			return &d;
	return nullptr;
}

bool Flash::Locked(const Range &r) const
{
	return std::any_of(locks.begin(), locks.end(),
	                   [&](const Range &l) { return l.Overlaps(r); });
}

void Flash::Lock(Range r)
{
	Unlock(r);
	locks.push_back(r);
	std::sort(locks.begin(), locks.end(),
	          [](const Range &x, const Range &y) { return x.start < y.start; });
	std::vector<Range> merged;
	for (const auto &l : locks) {
		if (!merged.empty() && merged.back().end() >= l.start)
			merged.back().len =
			        std::max(merged.back().end(), l.end()) - merged.back().start;
		else
			merged.push_back(l);
	}
	locks = merged;
}

void Flash::Unlock(Range r)
{
	std::vector<Range> kept;
	for (const auto &l : locks) {
		if (!l.Overlaps(r)) {
			kept.push_back(l);
			continue;
		}
		if (l.start < r.start)
			kept.push_back({l.start, r.start - l.start});
		if (l.end() > r.end())
			kept.push_back({r.end(), l.end() - r.end()});
	}
	locks = kept;
}

int DeviceOfPath(const char *path)
{
	if (!path || std::strncmp(path, "/dev/mtd", 8) != 0)
		return -1;
	const char *p = path + 8;
	if (!*p || std::strlen(p) > 3)
		return -1;
	int n = 0;
	for (; *p; ++p) {
		if (*p < '0' || *p > '9')
			return -1;
		n = n * 10 + (*p - '0');
	}
	return n;
}

std::string DevicePath(int num)
{
	return "/dev/mtd" + std::to_string(num);
}

StateLock::StateLock()
{
	fd_ = Real().open(StatePath("flash.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
	if (fd_ >= 0)
		while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
		}
}

StateLock::~StateLock()
{
	if (fd_ >= 0)
		Real().close(fd_);
}

bool LoadFlash(Flash *flash)
{
	std::string text;
	if (!ReadState("flash", &text))
		return false;
	*flash = Flash{};
	return ParseFlash(text, flash);
}

bool SaveFlash(const Flash &f)
{
	char head[256];
	std::snprintf(head, sizeof(head),
	              "erasesize 0x%" PRIX64 "\nwhole %d\nblocks %" PRIu64 "\nformatted %d\n",
	              f.erasesize, f.whole ? 1 : 0, f.blocks, f.formatted ? 1 : 0);
	std::string text = head + FormatDevices(f.devices);
	for (const auto &l : f.locks) {
		std::snprintf(head, sizeof(head), "lock 0x%" PRIX64 " 0x%" PRIX64 "\n", l.start,
		              l.len);
		text += head;
	}
	return WriteState("flash", text);
}

std::vector<Device> StartLayout()
{
	Flash start;
	std::string text;
	if (ReadState("flash.start", &text) && ParseFlash(text, &start))
		return start.devices;
	Flash now;
	if (!LoadFlash(&now))
		return {};
	(void) WriteState("flash.start", FormatDevices(now.devices));
	return now.devices;
}

void Journal(const char *fmt, ...)
{
	char line[512];
	int n = std::snprintf(line, sizeof(line), "%d %s ", static_cast<int>(getpid()),
	                      program_invocation_short_name);
	va_list ap;
	va_start(ap, fmt);
	n += std::vsnprintf(line + n, sizeof(line) - static_cast<size_t>(n) - 1, fmt, ap);
	va_end(ap);
	n = std::min(n, static_cast<int>(sizeof(line)) - 2);
	line[n++] = '\n';
	int fd = Real().open(StatePath("flash.journal").c_str(),
	                     O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	/* One write per line: lines of the updater and its children interleave whole. */
	(void) Real().write(fd, line, static_cast<size_t>(n));
	Real().close(fd);
}

void JournalCrossings(int num, const char *what, Range r)
{
	for (const auto &d : StartLayout()) {
		Range other{d.start, d.size};
		if (d.num == num || !other.Overlaps(r))
			continue;
		uint64_t from = std::max(r.start, other.start);
		uint64_t to = std::min(r.end(), other.end());
		Journal("cross mtd%d %s 0x%" PRIX64 " 0x%" PRIX64 " mtd%d", num, what, from,
		        to - from, d.num);
	}
}

int FillFile(int fd, uint64_t off, uint64_t len, unsigned char byte)
{
	unsigned char buf[16384];
	std::memset(buf, byte, sizeof(buf));
	while (len > 0) {
		size_t n = static_cast<size_t>(std::min<uint64_t>(len, sizeof(buf)));
		ssize_t done = Real().pwrite(fd, buf, n, static_cast<off_t>(off));
		if (done < 0 && errno == EINTR)
			continue;
		if (done <= 0)
			return done < 0 ? errno : EIO;
		off += static_cast<uint64_t>(done);
		len -= static_cast<uint64_t>(done);
	}
	return 0;
}

int ResizeFile(int num, uint64_t size)
{
	int fd = Real().open(DevicePath(num).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return errno;
	struct stat st;
	int err = fstat(fd, &st) != 0 ? errno : 0;
	uint64_t cur = err ? 0 : static_cast<uint64_t>(st.st_size);
	if (!err && Real().ftruncate(fd, static_cast<off_t>(size)) != 0)
		err = errno;
	if (!err && size > cur)
		err = FillFile(fd, cur, size - cur, 0xFF);
	Real().close(fd);
	return err;
}

} // namespace sim::mtd
