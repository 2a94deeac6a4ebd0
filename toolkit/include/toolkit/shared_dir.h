/* Files with fixed names in folders that everybody may write, such as /tmp.
 *
 * Anybody can plant a name there before us: a symbolic link, a FIFO, or a
 * hard link to a file that is not theirs (/etc/passwd on the same file
 * system), which a writer would then change in place. Such a file is opened
 * without following a link and without blocking, and judged by what the
 * descriptor holds, never by a look at the name made before the open. */
#ifndef TOOLKIT_SHARED_DIR_H
#define TOOLKIT_SHARED_DIR_H

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/single_file.h"
#include "toolkit/trust.h"

namespace slib
{

/* A regular file with no other name that the trust rule (toolkit/trust.h)
 * accepts: the running user's own (or root's too, when root_too: files that
 * root made for every process), with none of the bits of forbidden. */
inline bool SLIBISharedFileTrusted(const struct stat &st, bool root_too = false,
                                   mode_t forbidden = 0)
{
	return S_ISREG(st.st_mode) && st.st_nlink == 1 &&
	       SLIBITrusted(st, root_too ? SLIBIOwners::SelfOrRoot : SLIBIOwners::Self, forbidden);
}

/* Opens path with flags (O_CREAT and mode allowed) as above: the
 * descriptor, or -1 with errno (ELOOP for a symbolic link, EPERM for a
 * file that SLIBISharedFileTrusted refuses). O_NONBLOCK stays set. */
inline int SLIBISharedFileOpen(const char *path, int flags, mode_t mode = 0)
{
	return SLIBIOpenJudged(path, flags, mode, [](const struct stat &st) {
		return SLIBISharedFileTrusted(st) ? 0 : EPERM;
	});
}

/* Moves the entry at path, which the caller judged by its status judged
 * (an entry someone else made, never to be used), out of the way to a new
 * name beside it, "<path>.untrusted.<random>", and logs where it went. An
 * entry that stands at path by then is moved only when it is the one judged
 * (device and inode): another process that replaced it first keeps its own,
 * put back where it was. Only the newest four set-aside entries of path
 * stay: older ones are removed. 0 when path no longer holds the judged
 * entry; -1 with errno. Only root may move what another user made in /tmp. */
int SLIBISetAside(const char *path, const struct stat &judged);

} // namespace slib

#endif
