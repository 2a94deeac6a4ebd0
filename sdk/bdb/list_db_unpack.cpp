/* Rebuilding a list from its stored image. */
#include "qelo/bdb.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "bdb_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "list_db_unpack";

using qelo::kImageHeader;
using qelo::kImageWord;

constexpr int64_t kHostHeader = sizeof(SLIBSZLIST);
constexpr int64_t kHostItem = sizeof(char *);

struct Image {
	const unsigned char *bytes;
	int64_t size, count, free, low;
	int64_t sort;

	uint32_t Word(uint32_t field) const { return slib::LoadLE32(bytes + field * kImageWord); }
	uint32_t Item(int64_t i) const
	{
		return slib::LoadLE32(bytes + kImageHeader + i * kImageWord);
	}
};

bool KnownSort(int64_t sort)
{
	return sort == SZLIST_SORT_NONE || sort == SZLIST_SORT_CASE || sort == SZLIST_SORT_NOCASE;
}

/* Everything the rebuilt list will point at must lie inside the block: a
 * record read from a file may be cut short, damaged or made up. */
bool Parse(const unsigned char *bytes, int64_t size, Image *img)
{
	if (size < SZLIST_MIN_SIZE || bytes[size - 1] != 0)
		return false;
	img->bytes = bytes;
	img->size = size;
	img->count = img->Word(qelo::kImgCount);
	img->free = img->Word(qelo::kImgFree);
	img->sort = img->Word(qelo::kImgSort);
	img->low = img->Word(qelo::kImgLow);
	if (img->Word(qelo::kImgSize) != size || img->Word(qelo::kImgEmpty) != size - 1 ||
	    !KnownSort(img->sort))
		return false;
	/* Item words and the free bytes above them lie below the strings; a
	 * free count larger than that gap would let an insert write over the
	 * items. Counts are 32-bit, so none of these sums overflow. */
	int64_t items_end = kImageHeader + img->count * kImageWord;
	if (img->low > size || items_end + img->free > img->low)
		return false;
	for (int64_t i = 0; i < img->count; i++) {
		int64_t off = img->Item(i);
		if (off != size - 1 && (off < img->low || off >= size))
			return false;
	}
	return true;
}

} // namespace

PSLIBSZLIST QELOListDBUnpack(const void *pImage, int cbSize) noexcept
{
	if (!pImage || cbSize <= 0)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	Image img{};
	if (!Parse(static_cast<const unsigned char *>(pImage), cbSize, &img))
		return SLIB_FAIL_NULL(ERR_BAD_RECORD);

	/* The host's words may be wider: its header and items then take part of
	 * the image's free bytes, and a block too tight for them grows by the
	 * difference. The strings keep their distance from the end. */
	int64_t extra = (kHostHeader - kImageHeader) + (kHostItem - kImageWord) * img.count;
	int64_t host_size = img.size + (extra > img.free ? extra - img.free : 0);
	if (host_size > INT_MAX)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	auto *list = static_cast<PSLIBSZLIST>(std::calloc(1, host_size));
	if (!list)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);

	char *end = reinterpret_cast<char *>(list) + host_size;
	auto at = [&](int64_t off) { return end - (img.size - off); };
	list->cbSize = host_size;
	list->nItem = img.count;
	list->cbFree = img.free + (host_size - img.size) - extra;
	list->sortType = img.sort;
	list->pchLow = at(img.low);
	list->szEmpty = end - 1;
	for (int64_t i = 0; i < img.count; i++) {
		int64_t off = img.Item(i);
		list->rgszItem[i] = off == img.size - 1 ? list->szEmpty : at(off);
	}
	std::memcpy(list->pchLow, img.bytes + img.low, img.size - img.low);
	return list;
}
