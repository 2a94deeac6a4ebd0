/* Moving a group dump's files into place. */
#include "group_internal.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

#include "toolkit/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "groupi_rename_temp_files";
} // namespace

int GROUPIRenameTempFiles(void) noexcept
{
	const struct {
		const char *from, *to;
	} moves[] = {{qelo::kGroupTmp, QELO_GROUP_FILE},
	             {qelo::kGroupDescTmp, QELO_GROUP_DESC_FILE}};
	for (const auto &m : moves) {
		if (access(m.from, F_OK) != 0)
			continue;
		if (std::rename(m.from, m.to) != 0) {
			QELO_LOG(LOG_ERR, "Rename [%s]->[%s] fail, errno=%d/%m", m.from, m.to,
			         errno);
			return SLIB_FAIL(ERR_RENAME_FAILED);
		}
	}
	return 0;
}
