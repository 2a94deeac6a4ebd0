#include "qelo/ftp.h"

#include <cerrno>
#include <cstring>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/log.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "ftp_internal.h"
#include "internal/lock_hold.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "ftp_add_chroot_user";

/* The first list is written beside its name and moved there only while
 * nothing stands at the name: never through a link planted there, dangling
 * or not, and never half-written. */
int Create(const SLIBSZLIST *list)
{
	slib::FileReplace out;
	if (out.Begin(qelo::kChrootList) != 0 || !out.Stream()) {
		slib::SLIBILogRefused(qelo::kChrootList, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (!qelo::FTPIWriteNames(out.Stream(), list))
		return -1;
	if (out.Commit(true) != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}

} // namespace

int QELOFTPAddChrootUser(PSLIBSZLIST pList) noexcept
{
	if (!pList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* One name a line: a line feed would add a second name. */
	for (int i = 0; i < pList->nItem; ++i)
		if (std::strchr(SzSLIBSzListGet(pList, i), '\n'))
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::LockHold hold;
	if (hold.Take(qelo::kChrootLock, kSrc, __LINE__, false) != 0)
		return -1;
	slib::StdioFile in{slib::SLIBIFopenRegular(qelo::kChrootList)};
	if (!in) {
		if (errno == ENOENT)
			return Create(pList);
		slib::SLIBILogRefused(qelo::kChrootList, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	return qelo::FTPIRewriteChroot(
	        in.get(),
	        [&](const char *name) {
		        int idx = SLIBSzListCaseFind(pList, name);
		        if (idx >= 0)
			        (void) SzSLIBSzListRemove(pList, idx);
		        return true;
	        },
	        pList);
}
