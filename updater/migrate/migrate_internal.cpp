/* The names of the ordinary shares as one text, for the conversions before the flash. */
#include "migrate_internal.h"

#include <cstdlib>
#include <cerrno>
#include <sys/stat.h>
#include <syslog.h>

#include "qelo/share.h"
#include "slib/err.h"
#include "slib/list.h"
#include "slib/str.h"
#include "updt/status.h"

namespace updt::migrate
{

std::string NormalShares()
{
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	if (!list) {
		UPDTStepError(LOG_ERR, "%s:%d Out of memory!! size=[512]", __FILE_NAME__, __LINE__);
		return "";
	}
	std::string shares;
	int n = QELOShareEnum(&list, QELO_SHARE_KIND_NORMAL);
	if (n < 0) {
		/* A system without share settings has no share to list. */
		const unsigned err = static_cast<unsigned>(SLIBErrGet());
		constexpr char kFormat[] = "%s:%d Fail to enum local shares!! qeloerr=[0x%04X]";
		if (Absent(kShareConf))
			syslog(LOG_ERR, kFormat, __FILE_NAME__, __LINE__, err);
		else
			UPDTStepError(LOG_ERR, kFormat, __FILE_NAME__, __LINE__, err);
	} else if (n > 0) {
		char *joined = nullptr;
		int cb = 0;
		if (SLIBStrJoin(list->rgszItem, static_cast<int>(list->nItem), ",", &joined, &cb) !=
		    0)
			UPDTStepError(LOG_ERR, "%s:%d SLIBStrJoin() failed!! qeloerr=[0x%04X]",
			              __FILE_NAME__, __LINE__, SLIBErrGet());
		else
			shares = joined;
		std::free(joined);
	}
	SLIBSzListFree(list);
	return shares;
}

bool Absent(const char *path)
{
	struct stat st;
	return stat(path, &st) != 0 && errno == ENOENT;
}

} // namespace updt::migrate
