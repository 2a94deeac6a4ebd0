/* Locking or unlocking every managed partition but the boot loader's
 * settings and the FIS directory. */
#include "updt/driver.h"

#include <strings.h>
#include <syslog.h>

#include "qelo/mtd.h"
#include "updt/flash.h"

int UPDTLockAll(int lock) noexcept
{
	for (const UPDTDEVICE *row = gDeviceTable; row->part; row++) {
		if (strcasecmp(row->part, "RedBoot Config") == 0 ||
		    strcasecmp(row->part, "FIS Directory") == 0)
			continue;
		if (lock == 1) {
			if (QELOMTDLockPartition(row->dev) < 0) {
				syslog(LOG_ERR, "%s: QELOMTDLockPartition(%s) fail", "UPDTLockAll",
				       row->dev);
				return -1;
			}
		} else if (QELOMTDUnlockPartition(row->dev) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDUnlockPartition(%s) fail", "UPDTLockAll",
			       row->dev);
			return -1;
		}
	}
	return 0;
}
