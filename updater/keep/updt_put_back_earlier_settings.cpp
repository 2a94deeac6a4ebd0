#include "updt/keep.h"

#include <string>
#include <unistd.h>

#include "keep_internal.h"

using namespace updt::keep;

int UPDTPutBackEarlierSettings(const char *szDir) noexcept
{
	if (!szDir || szDir[0] != '/' || access(szDir, F_OK) != 0)
		return 0;
	g_earlier_kept_dir = szDir;
	const bool kept = g_kept_by_this_run;
	g_kept_by_this_run = true;
	int rc = HaveRecord() ? UPDTRestoreSettings() : 0;
	if (rc == 0)
		RemoveRecord();
	g_kept_by_this_run = kept;
	g_earlier_kept_dir.clear();
	return rc;
}
