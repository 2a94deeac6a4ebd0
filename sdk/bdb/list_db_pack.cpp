/* Turning a list into its stored image. */
#include "qelo/bdb.h"

#include <cstdlib>
#include <cstring>

#include "bdb_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "list_db_pack";

using qelo::kImageHeader;
using qelo::kImageWord;

/* The host's header and item words may be wider than the image's; the
 * strings keep their distance from the block's end, so an image of the
 * list's own size always has room, and the words saved count as free. */
constexpr intptr_t kHostHeader = sizeof(SLIBSZLIST);
constexpr intptr_t kHostItem = sizeof(char *);
static_assert(kHostHeader >= intptr_t(kImageHeader) && kHostItem >= intptr_t(kImageWord),
              "a host list is never narrower than its image");

} // namespace

void *QELOListDBPack(PSLIBSZLIST pList, int cbSize) noexcept
{
	if (!pList || cbSize <= 0 || pList->cbSize != cbSize)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	auto *image = static_cast<unsigned char *>(std::calloc(1, cbSize));
	if (!image)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);

	const char *base = reinterpret_cast<const char *>(pList);
	const char *end = base + cbSize;
	intptr_t n = pList->nItem;
	auto offset = [&](const char *p) { return static_cast<uint32_t>(cbSize - (end - p)); };
	intptr_t saved = (kHostHeader - kImageHeader) + (kHostItem - kImageWord) * n;

	auto put = [&](uint32_t field, uint32_t v) {
		slib::StoreLE32(image + field * kImageWord, v);
	};
	put(qelo::kImgSize, static_cast<uint32_t>(cbSize));
	put(qelo::kImgCount, static_cast<uint32_t>(n));
	put(qelo::kImgFree, static_cast<uint32_t>(pList->cbFree + saved));
	put(qelo::kImgSort, static_cast<uint32_t>(pList->sortType));
	put(qelo::kImgLow, offset(pList->pchLow));
	put(qelo::kImgEmpty, static_cast<uint32_t>(cbSize - 1));
	for (intptr_t i = 0; i < n; i++) {
		const char *item = pList->rgszItem[i];
		uint32_t off = item == pList->szEmpty ? cbSize - 1 : offset(item);
		slib::StoreLE32(image + kImageHeader + i * kImageWord, off);
	}
	std::memcpy(image + offset(pList->pchLow), pList->pchLow, end - pList->pchLow);
	return image;
}
