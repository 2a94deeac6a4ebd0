/* Removing what a group dump left. */
#include "group_internal.h"

#include <cerrno>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "groupi_remove_temp_files";
} // namespace

int GROUPIRemoveTempFiles(void) noexcept
{
	int rc = 0;
	for (const char *path : {qelo::kGroupTmp, qelo::kGroupDescTmp}) {
		if (unlink(path) != 0 && errno != ENOENT) {
			QELO_LOG(LOG_ERR, "Remove [%s] failed! errno=%d/%m", path, errno);
			rc = SLIB_FAIL(ERR_REMOVE_FAILED);
		}
	}
	return rc;
}
