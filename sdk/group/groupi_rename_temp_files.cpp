/* Moving a group dump's files into place. */
#include "group_internal.h"

#include <cerrno>

#include "slibi/fail.h"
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
	const struct {
		slib::FileReplace &file;
		const char *from, *to;
	} moves[] = {{group, kGroupTmp, QELO_GROUP_FILE},
	             {desc, kGroupDescTmp, QELO_GROUP_DESC_FILE}};
	for (const auto &m : moves) {
		if (m.file.Rename() != 0) {
			QELO_LOG(LOG_ERR, "Rename [%s]->[%s] fail, errno=%d/%m", m.from, m.to,
			         errno);
			return SLIB_FAIL(ERR_RENAME_FAILED);
		}
	}
	return 0;
}

} // namespace qelo
