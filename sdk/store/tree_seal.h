/* The seal file of a set: its layout and the two reads of it that the
 * page checks share with the seal's own write and check (tree_seal.cpp,
 * tree_pages.cpp). */
#ifndef SDK_STORE_TREE_SEAL_H
#define SDK_STORE_TREE_SEAL_H

#include <cstddef>
#include <cstdint>

#include "store/tree_cache.h"
#include "toolkit/raii.h"

namespace qelo
{

/* The seal file "<prefix>.seal": a header, then each tree's table of page
 * digests. All numbers in the machine's byte order; the header ends with
 * its own digest. */
constexpr char kMagic[8] = {'Q', 'S', 'E', 'A', 'L', 'P', 'G', '1'};
struct TreeEntry {
	uint64_t size;     /* of the tree file */
	uint32_t page;     /* the tree's page size */
	uint32_t pages;    /* entries of its table */
	uint64_t table_at; /* offset of its table in the seal file */
};
struct SealHeader {
	char magic[8];
	uint32_t trees;
	uint32_t reserved;
	TreeEntry tree[kCacheMaxTrees];
	uint64_t digest; /* of the bytes above */
};

/* The digest of page number pgno holding n bytes: a page moved to another
 * place does not match. */
uint64_t PageDigest(const void *p, size_t n, uint64_t pgno);

/* Reads the header at the start of a seal file of file_size bytes, from
 * the size bytes at data, for a kind of trees trees: true, *h filled, only
 * when it is whole and consistent (its magic, number of trees and digest;
 * each tree's page size a power of two from 512 to 65536, its count of
 * pages that of its size, its table after the header and within the
 * file). Reads nothing past size bytes. */
bool SealHeaderParse(const void *data, size_t size, uint64_t file_size, int trees, SealHeader *h);

/* The seal file of the set at prefix, when it is a regular file of root or
 * of this process's owner that no one else may write, with its header
 * read and whole (SealHeaderParse); else an empty holder. */
slib::UniqueFd OpenSeal(const char *prefix, const CacheKind &kind, SealHeader *h);

} // namespace qelo

#endif
