/* Walking a deny file in mapped windows of whole records. */
#include "qelo/autoblock.h"

#include <algorithm>
#include <cerrno>
#include <sys/mman.h>
#include <sys/stat.h>

#include "autoblock_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"
#include "toolkit/raii.h"
#include "toolkit/writer_lock.h"

namespace
{

constexpr char kSrc[] = "autoblock_i_mmap_process";
constexpr int64_t kWindow = 65536; /* 8192 records, a multiple of the page size */

PFNAUTOBLOCKCALLBACK Callback(const AUTOBLOCKMMAPPARAM *p, int fdOut, const void *arg)
{
	switch (p->iMode) {
	case AUTOBLOCK_MODE_CALLER:
		return p->pfnCallback;
	case AUTOBLOCK_MODE_COPY_UNLESS_IP:
		return arg && fdOut >= 0 ? qelo::AutoBlockCopyUnlessIP : nullptr;
	case AUTOBLOCK_MODE_COPY_UNLESS_IN:
		return arg && fdOut >= 0 ? qelo::AutoBlockCopyUnlessInList : nullptr;
	case AUTOBLOCK_MODE_CLEAR_IF_IP:
		return arg && (p->iProt & PROT_WRITE) ? qelo::AutoBlockClearIfIP : nullptr;
	case AUTOBLOCK_MODE_MATCH_IP:
		return arg ? qelo::AutoBlockMatchIP : nullptr;
	default:
		return nullptr;
	}
}

int BadParameters()
{
	QELO_LOG(LOG_ERR, "Bad parameters");
	return SLIB_FAIL(ERR_BAD_PARAMETER);
}

/* Calls cb for the live records of one mapped window: 1 when a callback
 * stopped the walk, -1 when one failed, else 0 (*found set on a match). */
int Visit(const AUTOBLOCKMMAPPARAM *p, unsigned char *map, int64_t off, int64_t len,
          PFNAUTOBLOCKCALLBACK cb, int fdOut, void *arg, bool *found)
{
	for (int64_t at = 0; at < len; at += AUTOBLOCK_RECORD_SIZE) {
		unsigned char *rec = map + at;
		if (off + at + AUTOBLOCK_RECORD_SIZE < p->iStart ||
		    !qelo::AutoBlockIIsLive(rec, p->llNow, p->llLife))
			continue;
		int r = cb(fdOut, rec, arg);
		if (r == AUTOBLOCK_CB_STOP || r == AUTOBLOCK_CB_FAILED)
			return r;
		if (r == AUTOBLOCK_CB_FOUND)
			*found = true;
	}
	return 0;
}

} // namespace

int AutoBlockIMmapProcess(const AUTOBLOCKMMAPPARAM *pParam, int fdOut, void *pArg) noexcept
{
	if (!pParam || pParam->iSize <= 0 || !pParam->szPath)
		return BadParameters();
	PFNAUTOBLOCKCALLBACK cb = Callback(pParam, fdOut, pArg);
	if (!cb)
		return BadParameters();
	/* A walk that changes records in place is a writer of the file like
	 * an add: without the writers' lock an add could read the file before
	 * the change and rename its copy over it after, undoing the change. */
	slib::UniqueFd writers;
	if (pParam->iProt & PROT_WRITE) {
		writers.reset(slib::SLIBIWriterLock(pParam->szPath));
		if (!writers) {
			QELO_LOG(LOG_ERR, "Fail to lock the writers of [%s], errno=[%d/%m]",
			         pParam->szPath, errno);
			return SLIB_FAIL(ERR_LOCK_FAILED);
		}
	}
	int fd = AutoBlockFileOpen(pParam->szPath, pParam->iOpenFlags, pParam->iLockOp);
	if (fd < 0)
		return -1;
	/* The size of the file now locked: another add may have put a shorter
	 * one in place since the caller looked. */
	struct stat st;
	if (fstat(fd, &st) != 0) {
		AutoBlockFileClose(fd);
		return SLIB_FAIL(ERR_STAT_FAILED);
	}
	const int64_t size = st.st_size - st.st_size % AUTOBLOCK_RECORD_SIZE;
	bool found = false;
	int r = 0;
	for (int64_t off = 0; off < size && r == 0; off += kWindow) {
		int64_t len = std::min(kWindow, size - off);
		if (off + len < pParam->iStart)
			continue;
		void *map = mmap(nullptr, size_t(len), pParam->iProt, pParam->iMapFlags, fd, off);
		if (map == MAP_FAILED) {
			QELO_LOG(LOG_ERR, "mmap() failed!! errno=[%d/%m]", errno);
			AutoBlockFileClose(fd);
			(void) qelo::AutoBlockIFlush(-1);
			return SLIB_FAIL(ERR_MMAP_FAILED);
		}
		r = Visit(pParam, static_cast<unsigned char *>(map), off, len, cb, fdOut, pArg,
		          &found);
		(void) munmap(map, size_t(len));
	}
	AutoBlockFileClose(fd);
	bool copies = pParam->iMode == AUTOBLOCK_MODE_COPY_UNLESS_IP ||
	              pParam->iMode == AUTOBLOCK_MODE_COPY_UNLESS_IN;
	if (r == AUTOBLOCK_CB_FAILED || (copies && qelo::AutoBlockIFlush(fdOut) != 0)) {
		(void) qelo::AutoBlockIFlush(-1);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	if (r == AUTOBLOCK_CB_STOP)
		return 1;
	return pParam->iMode == AUTOBLOCK_MODE_COPY_UNLESS_IP && !found ? 1 : 0;
}
