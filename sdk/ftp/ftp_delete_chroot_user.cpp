#include "qelo/ftp.h"

#include <cerrno>

#include "internal/log.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "ftp_internal.h"
#include "internal/lock_hold.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "ftp_delete_chroot_user";
}

int QELOFTPDeleteChrootUser(const SLIBSZLIST *pList) noexcept
{
	if (!pList)
		return -1;
	qelo::LockHold hold;
	if (hold.Take(qelo::kChrootLock, kSrc, __LINE__, false) != 0)
		return -1;
	slib::StdioFile in{slib::SLIBIFopenRegular(qelo::kChrootList)};
	if (!in) {
		if (errno == ENOENT)
			return 0;
		slib::SLIBILogRefused(qelo::kChrootList, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	return qelo::FTPIRewriteChroot(
	        in.get(), [&](const char *name) { return SLIBSzListCaseFind(pList, name) < 0; },
	        nullptr);
}
