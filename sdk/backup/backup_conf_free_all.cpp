#include "qelo/backup.h"

#include <syslog.h>

#include "internal/log.h"

void QELOBackupConfFreeAll(void **rgConf, int cBkpset, int bkpType) noexcept
{
	if (bkpType == BACKUP_TYPE_NETBKP)
		QELONetBkpConfArrayFree(reinterpret_cast<PQELONETBKPCONF *>(rgConf), cBkpset);
	else if (bkpType == BACKUP_TYPE_LOCALBKP)
		QELOLocalBkpConfArrayFree(reinterpret_cast<PQELOLOCALBKPCONF *>(rgConf), cBkpset);
	else
		slib::SLIBILog(
		        LOG_ERR,
		        "%s:%d Failed to free backup conf struct due to bad backup type [%d]!",
		        "backup_conf_free_all", __LINE__, bkpType);
}
