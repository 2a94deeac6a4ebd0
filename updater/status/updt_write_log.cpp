/* One time-stamped line of the update log. */
#include "updt/status.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>

#include "toolkit/append.h"
#include "toolkit/raii.h"
#include "status_internal.h"

void UPDTWriteLog(const char *szText) noexcept
{
	if (!szText)
		return;
	/* Room for the 19-character time, the tab, the line feed and the NUL. */
	size_t size = strlen(szText) + 24;
	slib::MallocPtr<char> line{static_cast<char *>(malloc(size))};
	if (!line)
		return;

	char stamp[64] = "";
	time_t now = time(nullptr);
	struct tm local;
	if (localtime_r(&now, &local))
		(void) strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", &local);
	int len = snprintf(line.get(), size, "%s\t%s\n", stamp, szText);
	if (len < 0 || size_t(len) >= size)
		return;
	/* Appended in place, created when missing: never through a link planted
	 * at the log's name, symbolic or hard, which would have another file
	 * written. The line goes with one call and is synced; a failed write
	 * cuts the log back. */
	struct stat st = {};
	int fd = slib::SLIBIOpenSingle(UPDT_LOG_FILE, O_WRONLY | O_APPEND | O_CREAT, &st);
	if (fd < 0) {
		updt::ReportRefusedFile(UPDT_LOG_FILE, errno, __func__, __LINE__);
		return;
	}
	(void) slib::SLIBIAppendWhole(fd, st.st_size, {line.get(), size_t(len)});
}
