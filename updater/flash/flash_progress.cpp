/* Progress of the write: 'P' from 60 to 100 as bytes are written and read back. */
#include "flash_internal.h"

#include "updt/status.h"

namespace updt::flash
{

constinit Progress g_progress = {0, 0, -1, false, 'P'};

namespace
{

int ProgressValue(uint64_t done)
{
	/* Nothing to write: the write is all ahead of its start. */
	if (g_progress.total == 0)
		return 60;
	return static_cast<int>(60 + done * 40 / g_progress.total);
}

} // namespace

void ProgressAt(uint64_t done)
{
	g_progress.done = done;
	if (g_progress.quiet)
		return;
	g_progress.last = ProgressValue(done);
	UPDTSetProgress('P', g_progress.last);
}

void ProgressAdd(uint64_t n)
{
	g_progress.done += n;
	if (g_progress.quiet)
		return;
	int value = ProgressValue(g_progress.done);
	/* The file would read the same: skip the rewrite. */
	if (value == g_progress.last)
		return;
	g_progress.last = value;
	UPDTSetProgress('P', value);
}

} // namespace updt::flash
