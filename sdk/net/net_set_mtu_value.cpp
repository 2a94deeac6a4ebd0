#include "qelo/net.h"

#include <syslog.h>
#include <unistd.h>

#include "internal/log.h"
#include "slib/err.h"

int QELONetSetMTUValue(const char *szMTU, const char *szIf) noexcept
{
	int result = 0;
	QELONETETHINFO eth = {};
	if (QELONetGetEthInfo(&eth, szIf) != 0) {
		QELO_LOG(LOG_ERR, "Can not get EthInfo(%X).", SLIBErrGet());
		result = -1;
		eth.iSpeed = 100;
	}
	/* Slower links take the stored value when the network is next set up. */
	if (eth.iSpeed == 1000) {
		if (QELONetSetMTUEth(szMTU, szIf) != 0) {
			QELO_LOG(LOG_ERR, "Failed to ifconfig MTU Value(0x%04X)", SLIBErrGet());
			result = -1;
		}
		/* The link renegotiates; callers go on once it has settled. */
		sleep(5);
	}
	if (QELONetConfSetMTUValue(szMTU, szIf) != 0) {
		QELO_LOG(LOG_ERR, "Failed to ifconfig MTU Value(0x%04X)", SLIBErrGet());
		result = -1;
	}
	return result;
}
