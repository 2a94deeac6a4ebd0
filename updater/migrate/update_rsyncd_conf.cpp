#include "updt/migrate.h"

#include <sys/stat.h>
#include <syslog.h>

#include "migrate_internal.h"
#include "slib/err.h"
#include "slib/file.h"

void UpdateRsyncdConf(void) noexcept
{
	using namespace updt::migrate;
	char line[64];
	int found = SLIBFileGetLine(kRsyncdConf, "use chroot = no", line, sizeof(line), 0);
	if (found == 0) {
		/* No "lock file =" line: nothing is added, the mode is set all the same. */
		if (SLIBFileAddLine(kRsyncdConf, "lock file =", "use chroot = no", OP_FIND_PREFIX) <
		    0)
			syslog(LOG_ERR, "%s:%d SLIBFileAddLine() failed! file=[%s] errno=[0x%04X]",
			       __FILE_NAME__, __LINE__, kRsyncdConf, SLIBErrGet());
		else
			(void) chmod(kRsyncdConf, 0644);
	} else if (found > 0) {
		(void) chmod(kRsyncdConf, 0644);
	}
	slib::GiveSecretsOwner();
}
