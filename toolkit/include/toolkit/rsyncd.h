/* The rsync service's files, written by the network-backup accounts and by
 * the settings conversions. Their owner and mode are set on a descriptor of
 * the file itself, never by name: a link planted at the name must pass
 * nothing on to the file it points to. */
#ifndef TOOLKIT_RSYNCD_H
#define TOOLKIT_RSYNCD_H

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/paths.h"

namespace slib
{

/* The rsync service's group, which reads the secrets file. */
constexpr int kSecretsGid = 25;
/* The secrets file's mode, owner 0 and group kSecretsGid. */
constexpr mode_t kSecretsMode = 0640;

/* Opens one of the service's files for reading as its writers do: never
 * through a symbolic link, and only a regular file with one name, so that
 * nothing read from it or set on it concerns another file. The descriptor,
 * or -1 with errno (ELOOP for a symbolic link, EMLINK for a file with
 * another name, EINVAL for what is not a regular file). */
inline int SLIBIRsyncdOpen(const char *path)
{
	int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct stat st;
	int err = fstat(fd, &st) != 0    ? errno
	          : !S_ISREG(st.st_mode) ? EINVAL
	          : st.st_nlink > 1      ? EMLINK
	                                 : 0;
	if (err) {
		(void) close(fd);
		errno = err;
		return -1;
	}
	return fd;
}

} // namespace slib

#endif
