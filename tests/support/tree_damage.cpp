#include "support/tree_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "support/process.h"

namespace qelo::test
{
namespace
{

/* The library's page header: the page's level at byte 24, its type at 25;
 * the meta page gives the page size at byte 20. */
constexpr size_t kLevelAt = 24, kTypeAt = 25, kPageSizeAt = 20;
constexpr unsigned char kInner = 3, kLeaf = 5;

/* Where the live item of a leaf page that holds exactly key begins, or
 * -1: the count of items is at byte 20, their offsets from byte 26, and an
 * item is its length, its type and its bytes. Free space may still hold
 * bytes of records moved away. */
off_t ItemAt(const std::vector<unsigned char> &page, const std::string &key)
{
	uint16_t count = 0;
	std::memcpy(&count, &page[20], sizeof count);
	for (size_t i = 0; i < count && 26 + 2 * i + 2 <= page.size(); i++) {
		uint16_t at = 0, len = 0;
		std::memcpy(&at, &page[26 + 2 * i], sizeof at);
		if (at + 3u > page.size())
			continue;
		std::memcpy(&len, &page[at], sizeof len);
		if (len == key.size() && at + 3u + len <= page.size() &&
		    std::memcmp(&page[at + 3u], key.data(), len) == 0)
			return at;
	}
	return -1;
}

} // namespace

const char *DamageName(Damage damage)
{
	switch (damage) {
	case Damage::kLeafInverted:
		return "leaf inverted";
	case Damage::kLeafZeroed:
		return "leaf zeroed";
	case Damage::kInnerZeroed:
		return "inner zeroed";
	}
	return "?";
}

bool DamageTree(const std::string &path, const std::string &key, Damage damage)
{
	const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return false;
	uint32_t page_size = 0;
	bool done = false;
	if (pread(fd, &page_size, sizeof page_size, kPageSizeAt) == sizeof page_size &&
	    page_size >= 512 && page_size <= 65536) {
		std::vector<unsigned char> page(page_size);
		off_t chosen = -1, at = -1;
		int level = 256;
		for (off_t off = page_size; pread(fd, page.data(), page_size, off) == page_size;
		     off += page_size) {
			if (damage == Damage::kInnerZeroed) {
				if (page[kTypeAt] == kInner && page[kLevelAt] < level) {
					level = page[kLevelAt];
					chosen = off;
				}
				continue;
			}
			if (page[kTypeAt] != kLeaf)
				continue;
			at = ItemAt(page, key);
			if (at >= 0) {
				chosen = off;
				break;
			}
		}
		if (chosen >= 0) {
			if (damage == Damage::kLeafInverted) {
				if (pread(fd, page.data(), page_size, chosen) != page_size)
					chosen = -1;
				const off_t first = std::min<off_t>(std::max<off_t>(at - 32, 32),
				                                    page_size - 64);
				for (off_t i = first; i < first + 64; i++)
					page[i] = static_cast<unsigned char>(~page[i]);
			} else {
				std::fill(page.begin(), page.end(), 0);
			}
			done = pwrite(fd, page.data(), page_size, chosen) == page_size;
		}
	}
	close(fd);
	return done;
}

void ExpectDamageNeverRead(const std::vector<std::pair<std::string, std::string>> &trees,
                           const std::function<void()> &seal, const char *whole_name,
                           const std::function<bool(bool whole)> &read)
{
	for (const auto &[path, key] : trees) {
		for (Damage damage :
		     {Damage::kLeafInverted, Damage::kLeafZeroed, Damage::kInnerZeroed}) {
			for (bool whole : {false, true}) {
				SCOPED_TRACE(path + ", " + DamageName(damage) + ", " +
				             (whole ? whole_name : "looked up"));
				seal();
				ASSERT_TRUE(DamageTree(path, key, damage));
				EXPECT_TRUE(InChild([&] {
					signal(SIGALRM, SIG_DFL);
					alarm(30); /* a look-up that runs without end */
					return read(whole);
				}));
			}
		}
	}
}

} // namespace qelo::test
