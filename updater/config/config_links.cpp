/* The music server's error-message files, linked to the system's copies. */
#include "config_internal.h"
#include "updt/status.h"
#include "updt/step_files.h"

#include <cerrno>
#include <syslog.h>
#include <unistd.h>

namespace updt::config
{

namespace
{

struct Link {
	const char *path, *target, *name;
};

constexpr Link kLinks[] = {
        {UPDT_MYSQL_ERRMSG_SYS, "/usr/qelo/mysql/share/mysql/english/errmsg.sys", "errmsg.sys"},
        {UPDT_MYSQL_ERRMSG_TXT, "/usr/qelo/mysql/share/mysql/errmsg.txt", "errmsg.txt"},
};

} // namespace

void LinkSqueezeCenterErrmsg()
{
	for (const Link &link : kLinks) {
		/* Only a path that exists and is not a link yet is replaced: a missing
		 * package stays missing, and a link set by the package stays. */
		char buf[2048];
		if (readlink(link.path, buf, sizeof(buf)) != -1 || errno != EINVAL)
			continue;
		if (unlink(link.path) == -1)
			UPDTStepError(LOG_ERR, "%s(%d) Failed to remove %s in Squeeze Center.",
			              __FILE_NAME__, __LINE__, link.name);
		if (symlink(link.target, link.path) == -1)
			UPDTStepError(LOG_ERR,
			              "%s(%d) Failed to link %s in Squeeze Center from system.",
			              __FILE_NAME__, __LINE__, link.name);
	}
}

} // namespace updt::config
