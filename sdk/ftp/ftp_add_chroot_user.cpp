#include "qelo/ftp.h"

#include <cerrno>
#include <cstring>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "ftp_internal.h"

namespace
{
constexpr char kSrc[] = "ftp_add_chroot_user";

/* The first list is written in place: there is nothing to replace. */
int Create(const SLIBSZLIST *list)
{
	FILE *out = std::fopen(qelo::kChrootList, "w");
	if (!out)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	if (!qelo::FTPIWriteNames(out, list)) {
		(void) std::fclose(out);
		return -1;
	}
	if (slib::FinishWrite(out) != 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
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
	slib::StdioFile in{std::fopen(qelo::kChrootList, "re")};
	if (!in) {
		if (errno == ENOENT)
			return Create(pList);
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
