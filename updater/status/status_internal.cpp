/* Telling the system log about a status file or log that cannot be written. */
#include "status_internal.h"

#include <cstring>
#include <iterator>
#include <syslog.h>

#include "updt/status.h"

namespace updt
{

namespace
{
constexpr const char *kFiles[] = {UPDT_PROGRESS_FILE, UPDT_MESSAGE_FILE, UPDT_LOG_FILE};
constinit bool reported[std::size(kFiles)] = {};
} // namespace

void ReportRefusedFile(const char *path, int err, const char *szFunc, int line) noexcept
{
	for (size_t i = 0; i < std::size(kFiles); i++) {
		if (std::strcmp(path, kFiles[i]) != 0)
			continue;
		if (reported[i])
			return;
		reported[i] = true;
	}
	syslog(LOG_ERR,
	       "%s(%d): %s is not a regular file of ours or cannot be opened (%s), not written",
	       szFunc, line, path, std::strerror(err));
}

} // namespace updt
