/* The user's message in the message file. */
#include "updt/status.h"

#include <sys/stat.h>
#include <syslog.h>

#include "slib/err.h"
#include "slib/file.h"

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
	if (SLIBFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", szText, "%s=\"%s\"\n") < 0) {
		syslog(LOG_ERR, "%s(%d): SLIBFileSetKeyValue(%s) failed, qeloerr=0x%04X", __func__,
		       __LINE__, UPDT_MESSAGE_FILE, SLIBErrGet());
		return -1;
	}
	return 0;
}
