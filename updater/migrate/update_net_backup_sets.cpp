#include "updt/migrate.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "qelo/backup.h"
#include "slib/err.h"
#include "updt/status.h"

void UpdateNetBackupSets(void) noexcept
{
	void **sets = nullptr;
	int count = QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP);
	if (count < 0)
		UPDTStepError(LOG_ERR,
		              "%s:%d QELOBackupConfGetAll() failed!! bkptype=[BACKUP_TYPE_NETBKP], "
		              "qeloerr=[0x%04X]",
		              __FILE_NAME__, __LINE__, SLIBErrGet());
	auto *net = reinterpret_cast<PQELONETBKPCONF *>(sets);
	/* In the new layout a set backs up the share of its own name. */
	for (int i = 0; i < count; i++) {
		char *shares = strdup(net[i]->szName);
		if (shares) {
			std::free(net[i]->szBkpShares);
			net[i]->szBkpShares = shares;
		}
		if (!shares || QELONetBkpConfSetOne(net[i]->szName, net[i]) < 0)
			UPDTStepError(LOG_ERR,
			              "%s:%d QELONetBkpConfSetOne() failed!! szOldBkpset=[%s], "
			              "qeloerr=[0x%04X]",
			              __FILE_NAME__, __LINE__, net[i]->szName, SLIBErrGet());
	}
	if (sets)
		QELONetBkpConfArrayFree(net, count);
	MoveNetBackupConfig();
}
