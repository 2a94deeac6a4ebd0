#include "migrate_internal.h"

#include <sys/stat.h>
#include <unistd.h>

namespace updt::migrate
{

void GiveSecretsOwner(const char *path)
{
	(void) chmod(path, 0640);
	int ignored = chown(path, 0, kSecretsGid);
	(void) ignored;
}

} // namespace updt::migrate
