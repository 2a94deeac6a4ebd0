#include "updt/status.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/shared_dir.h"

int UPDTClaimStatusFile(const char *szPath) noexcept
{
	if (!szPath)
		return -1;
	struct stat st;
	if (lstat(szPath, &st) != 0)
		return errno == ENOENT ? 0 : -1;
	if (slib::SLIBISharedFileTrusted(st))
		return 0;
	/* Only root may move another user's file out of /tmp; anyone else
	 * leaves it to the writer, which refuses it. */
	if (geteuid() != 0)
		return -1;
	return slib::SLIBISetAside(szPath, st);
}
