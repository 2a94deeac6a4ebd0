/* What must hold for any bytes handed to the list image unpacker: it refuses
 * them, or gives a list whose every pointer and string lies inside its block
 * and which packs back into the same image. Shared by the fuzz target and
 * the corpus replay test; a broken rule traps. */
#ifndef FUZZ_LIST_IMAGE_CHECK_H
#define FUZZ_LIST_IMAGE_CHECK_H

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qelo/bdb.h"

namespace qelo::fuzz
{

inline void Require(bool ok)
{
	if (!ok)
		__builtin_trap();
}

/* 1 when the image was accepted, 0 when refused. */
inline int CheckListImage(const uint8_t *data, size_t size)
{
	if (size == 0 || size > (1u << 20))
		return 0;
	PSLIBSZLIST list = QELOListDBUnpack(data, static_cast<int>(size));
	if (!list)
		return 0;
	const char *base = reinterpret_cast<const char *>(list);
	const char *end = base + list->cbSize;
	const char *items_end = reinterpret_cast<const char *>(&list->rgszItem[list->nItem]);
	Require(list->nItem >= 0 && list->cbFree >= 0 && items_end <= list->pchLow);
	Require(items_end + list->cbFree <= list->pchLow && list->pchLow <= end);
	Require(list->szEmpty == end - 1 && *list->szEmpty == '\0');
	for (intptr_t i = 0; i < list->nItem; i++) {
		const char *s = list->rgszItem[i];
		Require(s == list->szEmpty || (s >= list->pchLow && s < end));
		Require(s + std::strlen(s) < end);
	}
	/* An image whose block needed no growth on this host packs back to the
	 * same strings, offsets and counts; the free space between need not
	 * match (its bytes carry nothing). */
	if (static_cast<size_t>(list->cbSize) == size) {
		auto *image = static_cast<uint8_t *>(QELOListDBPack(list, static_cast<int>(size)));
		Require(image != nullptr);
		size_t words = 24 + 4 * static_cast<size_t>(list->nItem);
		size_t low = size - static_cast<size_t>(end - list->pchLow);
		Require(std::memcmp(image, data, words) == 0);
		Require(std::memcmp(image + low, data + low, size - low) == 0);
		std::free(image);
	}
	std::free(list); /* a list is one heap block */
	return 1;
}

} // namespace qelo::fuzz

#endif
