#include "qelo/raid.h"

#include <cstdio>
#include <glob.h>

#include "slibi/fail.h"
#include "raid_internal.h"

namespace
{
constexpr char kSrc[] = "raid_disk_list_get";

struct GlobHolder {
	glob_t g{};
	~GlobHolder() { globfree(&g); }
};
} // namespace

int QELORaidDiskListGet(const char *szPath, QELORAIDDISK **ppList) noexcept
{
	if (!szPath || !ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	int md = qelo::RAIDIParseMdPath(szPath);
	if (md < 0)
		return -1;
	char pattern[64];
	std::snprintf(pattern, sizeof(pattern), "/sys/block/md%d/md/dev-*", md);
	GlobHolder found;
	int rc = glob(pattern, 0, nullptr, &found.g);
	if (rc == GLOB_NOMATCH)
		return 0;
	if (rc != 0) {
		RAID_LOG("failed to glob '%s', errno=%m", pattern);
		return SLIB_FAIL(ERR_SYSTEM);
	}
	/* Pushing each sorted match at the head leaves the list in descending name order. */
	QELORAIDDISK *list = nullptr;
	for (size_t i = 0; i < found.g.gl_pathc; i++) {
		QELORAIDDISK *disk = nullptr;
		if (QELORaidDiskCreate(found.g.gl_pathv[i], &disk) != 0) {
			RAID_LOG("Failed to create disk info from %s ,errno=0X%X",
			         found.g.gl_pathv[i], SLIBErrGet());
			QELORaidDiskListFree(list);
			return -1;
		}
		QELORaidDiskListPush(&list, disk);
	}
	*ppList = list;
	return 0;
}
