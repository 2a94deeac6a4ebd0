/* The addresses refused in "/etc/hosts.deny" move into address auto-blocking. */
#include "updt/config.h"

#include <syslog.h>

#include "qelo/autoblock.h"
#include "qelo/ftp.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/list.h"
#include "slibi/holder.h"
#include "toolkit/paths.h"

namespace
{

constexpr char kAutoDeny[] = "ftpipautodeny";

/* The old FTP auto-deny carried into the auto-blocking settings. The old
 * switch goes only when it was off or its settings are written, so that a
 * failure leaves it for another try. */
void ConvertAutoDeny()
{
	bool written = true;
	if (SLIBFileCheckKeyValue(slib::kQeloInfo, kAutoDeny, "yes", 0) == 1) {
		const QELOAUTOBLOCKCONF conf = {5, 10, 0, 0};
		if (QELOAutoBlockConfSet(&conf) < 0) {
			syslog(LOG_ERR, "%s:%d Failed to set autoblock config.", __FILE_NAME__,
			       __LINE__);
			written = false;
		}
	}
	if (written)
		(void) SLIBFileRemoveKey(slib::kQeloInfo, kAutoDeny);
}

} // namespace

int AutoBlockConvertFTPBlockIP(void) noexcept
{
	slib::ListHolder list{PslSLIBSzListAlloc(1024)};
	if (!list.p) {
		syslog(LOG_ERR, "%s:%d Out of memory!!", __FILE_NAME__, __LINE__);
		return -1;
	}
	(void) SLIBSzListSort(list.p, SZLIST_SORT_CASE);
	if (ConnSecurityDenyIPEnum(&list.p) < 0) {
		syslog(LOG_ERR, "%s:%d Failed to get FTP blocked ip list.", __FILE_NAME__,
		       __LINE__);
		return -1;
	}
	if (list.p->nItem == 0)
		return 0;

	ConvertAutoDeny();

	bool all_added = true;
	for (intptr_t i = 0; i < list.p->nItem; i++) {
		const char *ip = list.p->rgszItem[i];
		if (QELOAutoBlockIPAdd(ip) < 0) {
			syslog(LOG_ERR,
			       "%s:%d QELOAutoBlockIPAdd() failed!! szIP=[%s], qeloerr=[0x%04X]",
			       __FILE_NAME__, __LINE__, ip, static_cast<unsigned>(SLIBErrGet()));
			all_added = false;
		}
	}
	/* An address that is not blocked keeps its deny line. */
	if (!all_added)
		return 0;
	if (ConnSecurityDenyIPDelete(list.p) < 0) {
		syslog(LOG_ERR, "%s:%d Failed to delete FTP blocked hosts. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, static_cast<unsigned>(SLIBErrGet()));
		return -1;
	}
	return 0;
}
