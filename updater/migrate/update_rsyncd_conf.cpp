/* The rsync service's settings: no chroot, and the modes of its two files. */
#include "updt/migrate.h"

#include <sys/stat.h>
#include <syslog.h>

#include "migrate_internal.h"
#include "slib/err.h"
#include "slib/file.h"
#include "toolkit/raii.h"
#include "updt/status.h"

namespace
{

/* Sets the mode (and with uid 0 or more the owner) of one of the service's
 * files on a descriptor of the file itself: a link planted at the name is
 * left alone, and so is the file it points to. Results are not looked at. */
void SetModeOwner(const char *path, mode_t mode, int uid = -1, int gid = -1)
{
	slib::UniqueFd fd{slib::SLIBIOpenSingle(path)};
	if (!fd)
		return;
	if (uid >= 0) {
		int ignored = fchown(fd.get(), uid_t(uid), gid_t(gid));
		(void) ignored;
	}
	(void) fchmod(fd.get(), mode);
}

} // namespace

void UpdateRsyncdConf(void) noexcept
{
	using namespace updt::migrate;
	char line[64];
	int found = SLIBFileGetLine(kRsyncdConf, "use chroot = no", line, sizeof(line), 0);
	if (found == 0) {
		/* No "lock file =" line: nothing is added, the mode is set all the same. */
		if (SLIBFileAddLine(kRsyncdConf, "lock file =", "use chroot = no", OP_FIND_PREFIX) <
		    0)
			UPDTStepError(LOG_ERR,
			              "%s:%d SLIBFileAddLine() failed! file=[%s] errno=[0x%04X]",
			              __FILE_NAME__, __LINE__, kRsyncdConf, SLIBErrGet());
		else
			SetModeOwner(kRsyncdConf, 0644);
	} else if (found > 0) {
		SetModeOwner(kRsyncdConf, 0644);
	}
	SetModeOwner(kRsyncdSecrets, slib::kSecretsMode, 0, kSecretsGid);
}
