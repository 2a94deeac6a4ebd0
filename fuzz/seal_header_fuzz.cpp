/* libFuzzer target: the header of a store's seal file, as the checked open
 * and the page checks read it before they believe a tree (SealHeaderParse).
 * The input is a whole seal file, for a kind of 1 to 8 trees. The parser
 * must read nothing past the input (the input's own block, under the
 * address sanitizer) and accept only a whole, consistent header: checked
 * here again field by field against the input itself. */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/sandbox.h"
#include "store/tree_seal.h"

namespace
{

/* What an accepted header must hold, said over again. */
bool Consistent(const uint8_t *data, size_t size, int trees, const qelo::SealHeader &h)
{
	if (size < sizeof h || std::memcmp(data, &h, sizeof h) != 0 ||
	    std::memcmp(h.magic, qelo::kMagic, sizeof qelo::kMagic) != 0 ||
	    h.trees != uint32_t(trees))
		return false;
	for (int i = 0; i < trees; i++) {
		const qelo::TreeEntry &t = h.tree[i];
		const bool page_ok =
		        t.page >= 512 && t.page <= 65536 && (t.page & (t.page - 1)) == 0;
		if (!page_ok || uint64_t(t.pages) * t.page < t.size ||
		    (t.pages > 0 && uint64_t(t.pages - 1) * t.page >= t.size) ||
		    t.table_at < sizeof h || t.table_at > size ||
		    uint64_t(t.pages) * 8 > size - t.table_at)
			return false;
	}
	return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	for (int trees = 1; trees <= qelo::kCacheMaxTrees; trees++) {
		qelo::SealHeader h;
		std::memset(&h, 0xA5, sizeof h);
		const qelo::SealHeader before = h;
		if (qelo::SealHeaderParse(data, size, size, trees, &h)) {
			qelo::fuzz::Require(Consistent(data, size, trees, h),
			                    "an accepted header is whole and consistent");
		} else {
			qelo::fuzz::Require(std::memcmp(&h, &before, sizeof h) == 0,
			                    "a refused header leaves the caller's record");
		}
	}
	return 0;
}
