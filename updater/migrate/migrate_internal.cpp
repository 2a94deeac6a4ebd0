#include "migrate_internal.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

namespace updt::migrate
{

std::string NormalShares()
{
	syslog(LOG_ERR, "%s:%d QELOShareEnum: not part of this build, no share listed",
	       __FILE_NAME__, __LINE__);
	return "";
}

void GiveSecretsOwner(const char *path)
{
	(void) chmod(path, 0640);
	int ignored = chown(path, 0, kSecretsGid);
	(void) ignored;
}

} // namespace updt::migrate
