/* A key=value text over the start of the message file. */
#include "updt/status.h"

#include <cstdio>

void UPDTSetMessage(const char *szKey, const char *szValue) noexcept
{
	if (!szKey || !szValue)
		return;
	char text[1024];
	(void) snprintf(text, sizeof(text), "%s=\"%s\"", szKey, szValue);
	(void) UPDTWriteStatusFile(UPDT_MESSAGE_FILE, text, 1);
}
