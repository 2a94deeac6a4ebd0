/* The state file "flash": where the partitions lie, the erase size, the
 * locked ranges and the whole-flash state, and the layout at the start of
 * the run. */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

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

} // namespace

Device *Flash::Find(int num)
{
	for (auto &d : devices)
		if (d.num == num)
			return &d;
	return nullptr;
}

bool Present(const Flash &flash, int dev)
{
	return !(flash.whole && flash.formatted && dev != 0);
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

} // namespace sim::mtd
