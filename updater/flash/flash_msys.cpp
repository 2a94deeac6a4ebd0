/* The whole-flash device's block counts and dd commands. */
#include "flash_internal.h"

#include "command/command_internal.h"

namespace updt::flash
{

void MSysCounts(const uint32_t *sizes, int32_t *counts)
{
	for (int i = 0; i < UPDT_MAX_ROWS; ++i)
		counts[i] = static_cast<int32_t>(BlocksFor(sizes[i], kMSysEraseBlock));
}

std::string MSysDdCommand(int i, const std::string &src, int64_t blocks)
{
	std::string cmd = "/bin/dd if=" + ShellQuote(src) +
	                  " of=" + ShellQuote(kMtdPrefix + std::to_string(i)) + " bs=16384";
	if (blocks >= 0)
		cmd += " count=" + std::to_string(blocks);
	return cmd;
}

} // namespace updt::flash
