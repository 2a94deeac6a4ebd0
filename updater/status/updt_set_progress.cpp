#include "updt/status.h"

#include <cerrno>
#include <cstdio>

#include "status_internal.h"

void UPDTSetProgress(char stage, int value) noexcept
{
	/* Every line ends in six blanks and lines differ in length by at most
	 * two characters, so a shorter line leaves only blanks of a longer one. */
	char line[16];
	(void) snprintf(line, sizeof(line), "%c:%d:      ", stage, value);
	if (UPDTWriteStatusFile(UPDT_PROGRESS_FILE, line, 1) == -1)
		updt::ReportRefusedFile(UPDT_PROGRESS_FILE, errno, __func__, __LINE__);
}
