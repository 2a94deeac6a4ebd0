/* The flash journal "flash.journal": one line per event, from every
 * process of the sandbox. */
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "mtd.h"
#include "sim.h"

namespace sim::mtd
{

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

} // namespace sim::mtd
