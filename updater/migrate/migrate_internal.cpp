/* The names of the ordinary shares as one text, for the conversions before the flash. */
#include "migrate_internal.h"

#include <cstdlib>
#include <syslog.h>

#include "qelo/share.h"
#include "slib/err.h"
#include "slib/list.h"
#include "slib/str.h"

namespace updt::migrate
{

std::string NormalShares()
{
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	if (!list) {
		syslog(LOG_ERR, "%s:%d Out of memory!! size=[512]", __FILE_NAME__, __LINE__);
		return "";
	}
	std::string shares;
	int n = QELOShareEnum(&list, QELO_SHARE_KIND_NORMAL);
	if (n < 0) {
		syslog(LOG_ERR, "%s:%d Fail to enum local shares!! qeloerr=[0x%04X]", __FILE_NAME__,
		       __LINE__, SLIBErrGet());
	} else if (n > 0) {
		char *joined = nullptr;
		int cb = 0;
		if (SLIBStrJoin(list->rgszItem, static_cast<int>(list->nItem), ",", &joined, &cb) !=
		    0)
			syslog(LOG_ERR, "%s:%d SLIBStrJoin() failed!! qeloerr=[0x%04X]",
			       __FILE_NAME__, __LINE__, SLIBErrGet());
		else
			shares = joined;
		std::free(joined);
	}
	SLIBSzListFree(list);
	return shares;
}

} // namespace updt::migrate
