/* Keeping the update log small. */
#include "updt/status.h"

#include <cstdint>
#include <sys/stat.h>

#include "slib/err.h"

void UPDTTruncateLog(void) noexcept
{
	struct stat st;
	if (stat(UPDT_LOG_FILE, &st) != 0)
		return;
	if (static_cast<int64_t>(st.st_size) > UPDT_LOG_LIMIT)
		SLIBErrorLogClear(UPDT_LOG_FILE);
}
