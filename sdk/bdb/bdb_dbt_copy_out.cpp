/* Copying an item into a caller's growable buffer. */
#include "bdb_internal.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "bdb_dbt_copy_out";
} // namespace

int QELOBDbDBTCopyOut(const DBT *pItem, void **ppBuf, uint32_t *pcbBuf) noexcept
{
	if (!pItem || !ppBuf || !pcbBuf || pItem->size > UINT32_MAX)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	uint32_t cb = static_cast<uint32_t>(pItem->size);
	/* A zero-length item (only a foreign file holds one) still leaves the
	 * caller a buffer, as every other result does, but hands back a count
	 * of 0, which the growth takes for a block of no capacity. Such a
	 * block is one of ours that the next item may outgrow: it is grown
	 * without being asked its capacity, so a walk goes on past the item. */
	if (*ppBuf && *pcbBuf == 0) {
		void *block = std::realloc(*ppBuf, cb ? cb : 1);
		if (!block) {
			std::free(*ppBuf);
			*ppBuf = nullptr;
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
		*ppBuf = block;
		*pcbBuf = cb ? cb : 1;
	}
	if (QELOCheckAndRealloc(ppBuf, pcbBuf, cb ? cb : 1) != 0) {
		slib::SLIBILog(LOG_ERR, "%s:%d QELOCheckAndRealloc failed. qeloerr=0x%04X", kSrc,
		               __LINE__, SLIBErrGet());
		return -1;
	}
	if (cb)
		std::memcpy(*ppBuf, pItem->data, cb);
	*pcbBuf = cb;
	return 0;
}
