/* The user's message in the message file. */
#include "updt/status.h"

#include <cerrno>
#include <sys/stat.h>
#include <syslog.h>

int UPDTSetExtraMessage(const char *szText) noexcept
{
	if (!szText)
		return -1;
	/* The key=value writer reads the old file before it replaces it: a link
	 * or device planted under the fixed name in /tmp is refused, never read. */
	struct stat st;
	if (lstat(UPDT_MESSAGE_FILE, &st) == 0 && !S_ISREG(st.st_mode)) {
		syslog(LOG_ERR, "%s(%d): %s is not a regular file, message not written", __func__,
		       __LINE__, UPDT_MESSAGE_FILE);
		return -1;
	}
	/* The core's key=value writer (SLIBFileSetKeyValue with the line format
	 * "%s=\"%s\"\n") is the only writer of this file; until it is linked in,
	 * the message is logged instead and the caller sees the failure. */
	syslog(LOG_ERR, "%s(%d): no key=value writer in this build, extramsg=\"%s\" not written",
	       __func__, __LINE__, szText);
	return -1;
}
