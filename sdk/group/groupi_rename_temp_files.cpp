/* Moving a group dump's files into place. */
#include "group_internal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/dir_sync.h"
#include "toolkit/replace.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "groupi_rename_temp_files";
} // namespace

namespace qelo
{

int GROUPIRenameTempFiles(slib::FileReplace &group, slib::FileReplace &desc) noexcept
{
	/* The group file as it was, kept under a second name until both are
	 * in place: a description that cannot follow takes the group file
	 * back with it, so that the call leaves both old or both new. */
	(void) unlink(kGroupWas);
	const bool kept = link(QELO_GROUP_FILE, kGroupWas) == 0;
	const struct {
		slib::FileReplace &file;
		const char *from, *to;
	} moves[] = {{group, kGroupTmp, QELO_GROUP_FILE},
	             {desc, kGroupDescTmp, QELO_GROUP_DESC_FILE}};
	for (const auto &m : moves) {
		if (m.file.Rename() != 0) {
			QELO_LOG(LOG_ERR, "Rename [%s]->[%s] fail, errno=%d/%m", m.from, m.to,
			         errno);
			if (&m.file == &desc &&
			    (!kept || std::rename(kGroupWas, QELO_GROUP_FILE) != 0))
				QELO_LOG(LOG_ERR, "put back %s failed. errno=%d/%m",
				         QELO_GROUP_FILE, errno);
			(void) unlink(kGroupWas);
			(void) slib::SyncParentDir(QELO_GROUP_FILE);
			return SLIB_FAIL(ERR_RENAME_FAILED);
		}
	}
	(void) unlink(kGroupWas);
	return 0;
}

} // namespace qelo
