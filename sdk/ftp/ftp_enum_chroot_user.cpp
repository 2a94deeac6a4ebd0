#include "qelo/ftp.h"

#include <cerrno>
#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"
#include "toolkit/raii.h"
#include "ftp_internal.h"
#include "internal/holder.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"
#include "toolkit/single_file.h"

int QELOFTPEnumChrootUser(PSLIBSZLIST *ppList) noexcept
{
	if (!ppList || !*ppList)
		return -1;
	qelo::ListHolder domain{PslSLIBSzListAlloc(1024)};
	if (!domain.p) {
		slib::SLIBILog(LOG_ERR, "%s (%d) Failed to malloc for list.", __FILE_NAME__,
		               __LINE__);
		return -1;
	}
	/* Retyped without sorting what the lists hold, so that the names added
	 * go in case-insensitive order. */
	(*ppList)->sortType = SZLIST_SORT_NOCASE;
	domain.p->sortType = SZLIST_SORT_NOCASE;
	bool domains = SLIBFileCheckKeyValue(qelo::kQeloInfo, "enableduserhome", "yes", 0) == 1;

	slib::StdioFile in{slib::SLIBIFopenRegular(qelo::kChrootList)};
	if (!in) {
		if (errno == ENOENT)
			return 0;
		slib::SLIBILog(LOG_ERR, "%s(%d) fopen failed!! err=[%s]\n", __FILE_NAME__, __LINE__,
		               std::strerror(errno));
		return -1;
	}
	bool pushed = true;
	bool read = qelo::FTPIEachName(in.get(), [&](const char *name) {
		PSLIBSZLIST *target = std::strchr(name, '\\') ? &domain.p : ppList;
		if (target == &domain.p && !domains)
			return true;
		if (SLIBSzListPush(target, name) < 0) {
			slib::SLIBILog(LOG_ERR, "%s(%d) SLIBSzListPush failed!! err=[%d]",
			               __FILE_NAME__, __LINE__, SLIBErrGet());
			pushed = false;
		}
		return pushed;
	});
	if (!pushed)
		return -1;
	if (!read) {
		slib::SLIBILog(LOG_ERR, "%s(%d) read failed!! err=[%s]\n", __FILE_NAME__, __LINE__,
		               std::strerror(errno));
		return -1;
	}
	(*ppList)->sortType = SZLIST_SORT_NONE;
	domain.p->sortType = SZLIST_SORT_NONE;
	if (domains && !PslSLIBSzListOr(ppList, domain.p, 0))
		return -1;
	return static_cast<int>((*ppList)->nItem);
}
