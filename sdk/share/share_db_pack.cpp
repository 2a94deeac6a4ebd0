/* The stored image of a share record. */
#include "qelo/share.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "toolkit/byte_order.h"
#include "slibi/fail.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_pack";
} // namespace

void *QELOShareDBPack(const QELOSHARE *pShare) noexcept
{
	constexpr size_t kHost = sizeof(QELOSHARE);
	constexpr size_t kImageHead = qelo::kShareImageLead + qelo::kShareImageHeader;
	if (!pShare)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	if (pShare->cbAlloc < static_cast<int>(kHost) + 1 ||
	    pShare->cbSize < static_cast<int>(kHost) || pShare->cbSize > pShare->cbAlloc)
		return SLIB_FAIL_NULL(ERR_BAD_RECORD);
	const char *base = reinterpret_cast<const char *>(pShare);
	size_t area = static_cast<size_t>(pShare->cbAlloc) - kHost; /* the strings' part */
	const char *const texts[] = {pShare->szName,      pShare->szComment,
	                             pShare->szPath,      pShare->szInvalidUsers,
	                             pShare->szWriteList, pShare->szReadList};
	/* Only a record's own strings can become offsets. */
	for (const char *sz : texts) {
		if (!sz || sz < base + kHost || sz >= base + pShare->cbAlloc)
			return SLIB_FAIL_NULL(ERR_BAD_RECORD);
	}
	size_t length = kImageHead + area;
	auto *image = static_cast<unsigned char *>(std::malloc(length));
	if (!image) {
		QELO_LOG(LOG_ERR, "errno=%d/%m, malloc failed.", errno);
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	}
	slib::StoreLE32(image, 0);
	for (int i = 0; i < 6; i++) {
		size_t off = static_cast<size_t>(texts[i] - base) - kHost + qelo::kShareImageHeader;
		slib::StoreLE32(image + 4 + 4 * i, static_cast<uint32_t>(off));
	}
	slib::StoreLE32(image + 28, static_cast<uint32_t>(pShare->fType));
	slib::StoreLE32(image + 32, static_cast<uint32_t>(pShare->bBrowseable));
	slib::StoreLE32(image + 36, static_cast<uint32_t>(pShare->fFtpDisable));
	slib::StoreLE32(image + 40, static_cast<uint32_t>(length));
	slib::StoreLE32(image + 44, static_cast<uint32_t>(static_cast<size_t>(pShare->cbSize) -
	                                                  kHost + qelo::kShareImageHeader));
	std::memcpy(image + kImageHead, base + kHost, area);
	return image;
}
