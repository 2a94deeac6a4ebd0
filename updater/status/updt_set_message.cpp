/* A key=value text over the start of the message file. */
#include "updt/status.h"

#include <cerrno>
#include <cstdio>

#include "status_internal.h"

void UPDTSetMessage(const char *szKey, const char *szValue) noexcept
{
	if (!szKey || !szValue)
		return;
	char text[1024];
	(void) snprintf(text, sizeof(text), "%s=\"%s\"", szKey, szValue);
	if (UPDTWriteStatusFile(UPDT_MESSAGE_FILE, text, 1) == -1)
		updt::ReportRefusedFile(UPDT_MESSAGE_FILE, errno, __func__, __LINE__);
}
