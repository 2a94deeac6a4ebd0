/* Naming a failed step in the update log. */
#include "updt/status.h"

#include <string>

void UPDTLogFailedStep(const char *szStep) noexcept
{
	if (!szStep)
		return;
	const std::string line =
	        std::string("Failed step: ") + szStep + ". The update has to be run again.";
	UPDTWriteLog(line.c_str());
}
