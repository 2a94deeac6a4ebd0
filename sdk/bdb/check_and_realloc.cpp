/* Growing a caller's heap buffer. */
#include "qelo/bdb.h"

#include <cerrno>
#include <cstdlib>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "check_and_realloc";
} // namespace

int QELOCheckAndRealloc(void **ppData, uint32_t *pcbAlloc, uint32_t cbNeed) noexcept
{
	if (!ppData || !pcbAlloc || cbNeed == 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!*ppData) {
		void *block = std::calloc(1, cbNeed);
		if (!block) {
			slib::SLIBILog(LOG_ERR,
			               "%s:%d NULL == *ppData, NULL == malloc(%u). errno=%d/%m",
			               kSrc, __LINE__, cbNeed, errno);
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
		*ppData = block;
		*pcbAlloc = cbNeed;
		return 0;
	}
	if (*pcbAlloc == 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (cbNeed <= *pcbAlloc)
		return 0;

	void *block = std::realloc(*ppData, cbNeed);
	if (!block) {
		slib::SLIBILog(LOG_ERR,
		               "%s:%d NULL != *ppData, cbNeed=[%u] > *pcbAlloc=[%u]. errno=%d/%m",
		               kSrc, __LINE__, cbNeed, *pcbAlloc, errno);
		std::free(*ppData);
		*ppData = nullptr;
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	*ppData = block;
	*pcbAlloc = cbNeed;
	return 0;
}
