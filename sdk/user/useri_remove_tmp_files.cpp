/* Removing what a user dump left. */
#include "user_internal.h"

#include <cerrno>
#include <string>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "qeloi/writer_files.h"

namespace
{
constexpr char kSrc[] = "useri_remove_tmp_files";
} // namespace

int USERIRemoveTmpFiles(void) noexcept
{
	int rc = 0;
	for (const char *path : qelo::kUserDumpFiles) {
		std::string tmp = std::string(path) + QELOI_USER_DUMP_TMP_SUFFIX;
		if (unlink(tmp.c_str()) != 0 && errno != ENOENT) {
			QELO_LOG(LOG_WARNING, "remove %s file failed!", tmp.c_str());
			rc = SLIB_FAIL(ERR_REMOVE_FAILED);
		}
	}
	return rc;
}
