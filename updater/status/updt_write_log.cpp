/* One time-stamped line of the update log. */
#include "updt/status.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "toolkit/raii.h"
#include "slib/err.h"

void UPDTWriteLog(const char *szText) noexcept
{
	if (!szText)
		return;
	/* Room for the 19-character time, the tab and the NUL. */
	size_t size = strlen(szText) + 24;
	slib::MallocPtr<char> line{static_cast<char *>(malloc(size))};
	if (!line)
		return;

	char stamp[64] = "";
	time_t now = time(nullptr);
	struct tm local;
	if (localtime_r(&now, &local))
		(void) strftime(stamp, sizeof(stamp), "%Y/%m/%d %H:%M:%S", &local);
	(void) snprintf(line.get(), size, "%s\t%s", stamp, szText);
	(void) SLIBErrorLogSet(UPDT_LOG_FILE, line.get());
}
