#include "updt/driver.h"

#include <syslog.h>

#include "updt/status.h"

void UPDTReportSuccess(char *pStage) noexcept
{
	*pStage = 'R';
	UPDTSetProgress('R', 0);
	constexpr char kDone[] = "Congratulation!! The update has been completed!!";
	syslog(LOG_ERR, "%s", kDone);
	UPDTWriteLog(kDone);
}
