/* The user's message in the message file. */
#include "updt/status.h"

#include <cerrno>
#include <fcntl.h>
#include <syslog.h>

#include "toolkit/raii.h"
#include "toolkit/shared_dir.h"
#include "slib/err.h"
#include "slib/file.h"

int UPDTSetExtraMessage(const char *szText) noexcept
{
	if (!szText)
		return -1;
	/* The key=value writer reads the old file before it replaces it: a
	 * link, device or hard link to a file of someone else planted under the
	 * fixed name in /tmp is refused, never read. The writer itself never
	 * follows a link either. */
	slib::UniqueFd fd{slib::SLIBISharedFileOpen(UPDT_MESSAGE_FILE, O_RDONLY)};
	if (!fd && errno != ENOENT) {
		syslog(LOG_ERR, "%s(%d): %s is not a regular file of ours, message not written",
		       __func__, __LINE__, UPDT_MESSAGE_FILE);
		return -1;
	}
	fd.reset();
	if (SLIBFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", szText, "%s=\"%s\"\n") < 0) {
		syslog(LOG_ERR, "%s(%d): SLIBFileSetKeyValue(%s) failed, qeloerr=0x%04X", __func__,
		       __LINE__, UPDT_MESSAGE_FILE, SLIBErrGet());
		return -1;
	}
	return 0;
}
