/* A share record from its stored image. */
#include "qelo/share.h"

#include <cstring>

#include "toolkit/byte_order.h"
#include "slibi/fail.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_unpack";
} // namespace

int QELOShareDBUnPack(const void *pImage, uint32_t cbImage, PQELOSHARE *ppShare) noexcept
{
	constexpr uint32_t kHost = sizeof(QELOSHARE);
	constexpr uint32_t kHead = qelo::kShareImageHeader;
	constexpr uint32_t kImageHead = qelo::kShareImageLead + kHead;
	if (!pImage || !ppShare)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const auto *image = static_cast<const unsigned char *>(pImage);
	/* The image is checked whole before the record is touched. */
	if (cbImage <= kImageHead || cbImage > INT32_MAX / 2 || slib::LoadLE32(image) != 0 ||
	    slib::LoadLE32(image + 40) != cbImage)
		return SLIB_FAIL(ERR_BAD_RECORD);
	uint32_t end = cbImage - qelo::kShareImageLead; /* offsets count from byte 4 */
	uint32_t off[6];
	for (int i = 0; i < 6; i++) {
		off[i] = slib::LoadLE32(image + 4 + 4 * i);
		if (off[i] < kHead || off[i] >= end ||
		    !std::memchr(image + 4 + off[i], '\0', end - off[i]))
			return SLIB_FAIL(ERR_BAD_RECORD);
	}
	uint32_t size = slib::LoadLE32(image + 44);
	int32_t type = static_cast<int32_t>(slib::LoadLE32(image + 28));
	int32_t browse = static_cast<int32_t>(slib::LoadLE32(image + 32));
	int32_t ftp = static_cast<int32_t>(slib::LoadLE32(image + 36));
	if (size < kHead || size > end || image[4 + off[0]] == '\0' || type < 0 || browse < 0 ||
	    ftp < 0)
		return SLIB_FAIL(ERR_BAD_RECORD);

	uint32_t need = kHost + (end - kHead);
	void *block = *ppShare;
	uint32_t cap = *ppShare ? static_cast<uint32_t>((*ppShare)->cbAlloc) : 0;
	if (QELOCheckAndRealloc(&block, &cap, need) != 0) {
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc failed. qeloerr=0x%04X", SLIBErrGet());
		if (!block)
			*ppShare = nullptr;
		return -1;
	}
	auto *share = static_cast<PQELOSHARE>(block);
	*ppShare = share;
	char *base = static_cast<char *>(block);
	std::memcpy(base + kHost, image + kImageHead, end - kHead);
	std::memset(base + need, 0, cap - need);
	char **fields[] = {&share->szName,         &share->szComment,   &share->szPath,
	                   &share->szInvalidUsers, &share->szWriteList, &share->szReadList};
	for (int i = 0; i < 6; i++)
		*fields[i] = base + kHost + (off[i] - kHead);
	share->fType = type;
	share->bBrowseable = browse;
	share->fFtpDisable = ftp;
	share->cbAlloc = static_cast<int>(cap);
	share->cbSize = static_cast<int>(kHost + (size - kHead));
	return 0;
}
