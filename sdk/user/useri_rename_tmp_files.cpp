/* Moving a user dump's files into place. */
#include "user_internal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "qeloi/writer_files.h"

namespace
{
constexpr char kSrc[] = "useri_rename_tmp_files";
} // namespace

int USERIRenameTmpFiles(void) noexcept
{
	/* The dump gave the files their modes before it synced them: those
	 * holding hashes never were readable by others. */
	for (const char *path : qelo::kUserDumpFiles) {
		std::string tmp = std::string(path) + QELOI_USER_DUMP_TMP_SUFFIX;
		if (access(tmp.c_str(), F_OK) != 0)
			continue;
		if (std::rename(tmp.c_str(), path) != 0) {
			QELO_LOG(LOG_WARNING, "rename %s file failed!", tmp.c_str());
			return SLIB_FAIL(ERR_RENAME_FAILED);
		}
	}
	return 0;
}
