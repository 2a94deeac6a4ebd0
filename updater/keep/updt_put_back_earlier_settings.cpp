#include "updt/keep.h"

#include <string>

#include "keep_internal.h"

using namespace updt::keep;

int UPDTPutBackEarlierSettings(const char *szDir) noexcept
{
	if (!szDir || szDir[0] != '/')
		return 0;
	const int found = UseKeptDir(szDir);
	if (found <= 0)
		return found;
	const bool kept = g_kept_by_this_run;
	g_kept_by_this_run = true;
	int rc = HaveRecord() ? UPDTRestoreSettings() : 0;
	if (rc == 0)
		RemoveRecord();
	g_kept_by_this_run = kept;
	LeaveKeptDir();
	return rc;
}
