/* The deny file's record rules and the walk's built-in callbacks. */
#include "autoblock_internal.h"

#include <cerrno>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/write_all.h"
#include "toolkit/writer_lock.h"
#include "internal/log.h"

namespace qelo
{

namespace
{

constexpr char kSrc[] = "autoblock_internal";
/* Records the copies gathered; written out when full and after the walk,
 * so a large file is copied in large writes. One walk at a time. */
struct Output {
	unsigned char buf[65536];
	size_t used;
};
constinit Output g_out = {};

int Gather(int fdOut, const unsigned char *rec)
{
	if (g_out.used == sizeof g_out.buf && AutoBlockIFlush(fdOut) != 0)
		return AUTOBLOCK_CB_FAILED;
	std::memcpy(g_out.buf + g_out.used, rec, AUTOBLOCK_RECORD_SIZE);
	g_out.used += AUTOBLOCK_RECORD_SIZE;
	return 0;
}

} // namespace

bool AutoBlockIIsLive(const unsigned char *rec, int64_t now, int64_t life)
{
	uint32_t time = AutoBlockITime(rec);
	if (time == 0 || AutoBlockIAddr(rec) == 0)
		return false;
	return life == 0 || int64_t(time) + life > now;
}

int AutoBlockILockAdds()
{
	int fd = slib::SLIBIWriterLock(kDenyFile);
	if (fd == -1) {
		QELO_LOG(LOG_ERR, "Fail to open [%s], errno=[%d/%m]", kDenyLock, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (fd < 0) {
		QELO_LOG(LOG_ERR, "Open and lock [%s] failed exceeds try count for %d(%m)",
		         kDenyLock, slib::kWriterLockPolls);
		return SLIB_FAIL(ERR_LOCK_FAILED);
	}
	return fd;
}

int AutoBlockIFlush(int fdOut)
{
	int r = fdOut >= 0 && slib::SLIBIWriteAll(fdOut, g_out.buf, g_out.used) != 0 ? -1 : 0;
	g_out.used = 0;
	return r;
}

int AutoBlockCopyUnlessIP(int fdOut, unsigned char *rec, void *arg)
{
	if (AutoBlockIAddr(rec) == *static_cast<const uint32_t *>(arg))
		return AUTOBLOCK_CB_FOUND;
	return Gather(fdOut, rec);
}

int AutoBlockCopyUnlessInList(int fdOut, unsigned char *rec, void *arg)
{
	uint32_t addr = AutoBlockIAddr(rec);
	for (const auto *p = static_cast<const uint32_t *>(arg); *p; p++)
		if (*p == addr)
			return 0;
	return Gather(fdOut, rec) == AUTOBLOCK_CB_FAILED ? AUTOBLOCK_CB_FAILED : 0;
}

int AutoBlockClearIfIP(int, unsigned char *rec, void *arg)
{
	if (AutoBlockIAddr(rec) == *static_cast<const uint32_t *>(arg))
		std::memset(rec, 0, AUTOBLOCK_RECORD_SIZE);
	return 0;
}

int AutoBlockMatchIP(int, unsigned char *rec, void *arg)
{
	return AutoBlockIAddr(rec) == *static_cast<const uint32_t *>(arg) ? AUTOBLOCK_CB_STOP : 0;
}

} // namespace qelo
