/* Releasing holds on named lock files. */
#include "slib/lock.h"

#include "slibi/fail.h"
#include "lock_internal.h"

namespace
{
constexpr char kSrc[] = "file_unlock";
} // namespace

int ErrSLIBFileUnlock(int mask) noexcept
{
	const std::lock_guard<std::mutex> guard(slib::g_lock_table_mutex);
	int rc = 0;
	for (slib::LockRow &row : slib::g_lock_table) {
		if (!(mask & row.mask) || row.fd < 0)
			continue;
		if (slib::g_thread_holds > 0)
			slib::g_thread_holds--;
		if (row.holds >= 2) {
			row.holds--;
			continue;
		}
		/* The release goes on over a failed row: the others still end. */
		if (slib::SLIBILockRowRelease(row) != 0)
			rc = SLIB_FAIL(ERR_UNLOCK_FAILED);
	}
	return rc;
}
