#include "qelo/bdb.h"

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "bdb_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_close";
} // namespace

int QELOBDbClose(PQELOBDB pDb) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	DB *db = pDb->pBtree;
	std::free(pDb);
	if (!db)
		return 0;

	/* The close is the only write-out of the tree: when it fails the
	 * records stored since the open may be lost, and the caller must know. */
	errno = 0;
	if (db->close(db) == 0)
		return 0;
	int err = errno;
	slib::SLIBILog(LOG_ERR, "%s:%d errno=%d/%m, db->close failed.", kSrc, __LINE__, err);
	return SLIB_FAIL(qelo::BDBIErrCode(qelo::BdbCall::Close, err));
}
