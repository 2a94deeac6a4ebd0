/* Removing what a user dump left. */
#include "user_internal.h"

#include <cerrno>
#include <unistd.h>

#include "toolkit/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "useri_remove_tmp_files";
} // namespace

int USERIRemoveTmpFiles(void) noexcept
{
	int rc = 0;
	for (const char *path : {QELO_USER_SMBPASSWD ".tmp", QELO_USER_SHADOW ".tmp",
	                         QELO_USER_PASSWD ".tmp", QELO_USER_MISC ".tmp"}) {
		if (unlink(path) != 0 && errno != ENOENT) {
			QELO_LOG(LOG_WARNING, "remove %s file failed!", path);
			rc = SLIB_FAIL(ERR_REMOVE_FAILED);
		}
	}
	return rc;
}
