/* The list store: list images byte for byte, lists stored in a tree, and
 * damaged images refused. */
#include "qelo/bdb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/list_image_check.h"
#include "slib/err.h"
#include "slib/list.h"
#include "support/temp_dir.h"

namespace
{

/* An image as the appliance stores it: 32-bit little-endian words, strings
 * packed down from the end in the order given. */
struct ImageSpec {
	uint32_t size = 512;
	uint32_t sort = SZLIST_SORT_NONE;
	std::vector<std::string> strings; /* placed from the end down */
	std::vector<int> items;           /* index into strings, -1 for a filler */
};

void PutWord(std::string &img, size_t at, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		img[at + i] = static_cast<char>(v >> (8 * i));
}

std::string Build(const ImageSpec &spec)
{
	std::string img(spec.size, '\0');
	uint32_t low = spec.size;
	std::vector<uint32_t> offs;
	for (const auto &s : spec.strings) {
		low -= s.size() + 1;
		img.replace(low, s.size(), s);
		offs.push_back(low);
	}
	uint32_t n = spec.items.size();
	PutWord(img, 0, spec.size);
	PutWord(img, 4, n);
	PutWord(img, 8, low - 24 - 4 * n);
	PutWord(img, 12, spec.sort);
	PutWord(img, 16, low);
	PutWord(img, 20, spec.size - 1);
	for (uint32_t i = 0; i < n; i++)
		PutWord(img, 24 + 4 * i, spec.items[i] < 0 ? spec.size - 1 : offs[spec.items[i]]);
	return img;
}

std::vector<std::string> Items(const SLIBSZLIST *list)
{
	std::vector<std::string> out;
	for (int i = 0; i < list->nItem; i++)
		out.emplace_back(SzSLIBSzListGet(list, i));
	return out;
}

struct ListFree {
	void operator()(PSLIBSZLIST p) const { SLIBSzListFree(p); }
};
using List = std::unique_ptr<SLIBSZLIST, ListFree>;

TEST(ListImage, PacksByteForByte)
{
	PSLIBSZLIST raw = PslSLIBSzListAlloc(512);
	ASSERT_NE(raw, nullptr);
	ASSERT_EQ(SLIBSzListPush(&raw, "alpha"), 0);
	ASSERT_EQ(SLIBSzListPush(&raw, "beta"), 1);
	ASSERT_EQ(SLIBSzListInsert(&raw, 3, "gamma"), 3); /* item 2 becomes a filler */
	List list{raw};

	void *image = QELOListDBPack(list.get(), 512);
	ASSERT_NE(image, nullptr);
	std::string got(static_cast<char *>(image), 512);
	std::free(image);
	EXPECT_EQ(got, Build({512, SZLIST_SORT_NONE, {"alpha", "beta", "gamma"}, {0, 1, -1, 2}}));

	EXPECT_EQ(QELOListDBPack(list.get(), 1024), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(ListImage, UnpacksAWorkingList)
{
	std::string img = Build(
	        {1024, SZLIST_SORT_NOCASE, {"Zeta", "\xC3\xA9t\xC3\xA9", "alpha"}, {2, 1, 0}});
	List list{QELOListDBUnpack(img.data(), img.size())};
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->cbSize, 1024);
	EXPECT_EQ(list->sortType, SZLIST_SORT_NOCASE);
	EXPECT_EQ(Items(list.get()),
	          (std::vector<std::string>{"alpha", "\xC3\xA9t\xC3\xA9", "Zeta"}));
	EXPECT_EQ(SLIBSzListCaseFind(list.get(), "ZETA"), 2);

	/* Sorted inserts and growth work on the rebuilt block. */
	PSLIBSZLIST raw = list.release();
	for (int i = 0; i < 200; i++)
		ASSERT_GE(SLIBSzListInsert(&raw, 0, ("item" + std::to_string(i)).c_str()), 0);
	list.reset(raw);
	EXPECT_EQ(list->nItem, 203);
	EXPECT_EQ(SzSLIBSzListGet(list.get(), 0), std::string("alpha"));
}

/* A list full on the appliance needs more room for this host's wider words:
 * the block grows and the strings keep their distance from its end. */
TEST(ListImage, TightImageGrowsOnWideHosts)
{
	ImageSpec spec{512, SZLIST_SORT_NONE, {"last"}, {}};
	spec.items.assign(118, -1);
	spec.items.push_back(0);
	std::string img = Build(spec);
	List list{QELOListDBUnpack(img.data(), img.size())};
	ASSERT_NE(list, nullptr);
	EXPECT_GE(list->cbSize, 512);
	EXPECT_EQ(list->nItem, 119);
	EXPECT_EQ(SzSLIBSzListGet(list.get(), 118), std::string("last"));
	EXPECT_EQ(SzSLIBSzListGet(list.get(), 0), std::string(""));
	PSLIBSZLIST raw = list.release();
	EXPECT_EQ(SLIBSzListPush(&raw, "more"), 119);
	list.reset(raw);
}

TEST(ListImage, DamagedImagesAreRefused)
{
	const std::string good = Build({512, SZLIST_SORT_CASE, {"b", "a"}, {1, 0}});
	auto with_word = [&](size_t at, uint32_t v) {
		std::string img = good;
		PutWord(img, at, v);
		return img;
	};
	std::string not_terminated = good;
	not_terminated.back() = 'x';
	struct Case {
		const char *name;
		std::string image;
	} cases[] = {
	        {"CutShort", good.substr(0, 500)},
	        {"Longer", good + std::string(12, '\0')},
	        {"SizeWord", with_word(0, 1024)},
	        {"CountPastBlock", with_word(4, 0x40000000)},
	        {"CountOverStrings", with_word(4, 120)},
	        {"FreeOverStrings", with_word(8, 600)},
	        {"UnknownSort", with_word(12, 7)},
	        {"LowPastEnd", with_word(16, 513)},
	        {"EmptyMarker", with_word(20, 500)},
	        {"ItemInHeader", with_word(24, 8)},
	        {"ItemBelowStrings", with_word(28, 200)},
	        {"ItemPastEnd", with_word(24, 0xFFFFFFF0)},
	        {"NotTerminated", not_terminated},
	        {"Small", Build({256, SZLIST_SORT_NONE, {"a"}, {0}})},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		SLIBErrSetCode(0);
		EXPECT_EQ(QELOListDBUnpack(c.image.data(), c.image.size()), nullptr);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	}
	List list{QELOListDBUnpack(good.data(), good.size())};
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(Items(list.get()), (std::vector<std::string>{"a", "b"}));
	EXPECT_EQ(QELOListDBUnpack(nullptr, 512), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

/* The fuzz target's seeds, replayed through the same checks. */
TEST(ListImage, FuzzCorpusReplays)
{
	int accepted = 0;
	for (const auto &e :
	     std::filesystem::directory_iterator(QELO_SOURCE_DIR "/fuzz/corpus/list_image")) {
		SCOPED_TRACE(e.path().string());
		std::string bytes = qelo::test::ReadFile(e.path());
		accepted += qelo::fuzz::CheckListImage(
		        reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
	}
	EXPECT_GT(accepted, 0);
}

TEST(ListStore, StoresUnderTheSectionKey)
{
	qelo::test::TempDir dir;
	PQELOBDB db = QELOBDbOpen(dir.Path("share.db").c_str(), O_RDWR | O_CREAT, 0);
	ASSERT_NE(db, nullptr);
	PSLIBSZLIST raw = PslSLIBSzListAlloc(512);
	for (const char *s : {"homes", "printers", "global"})
		ASSERT_GE(SLIBSzListPush(&raw, s), 0);
	SzSLIBSzListShift(raw);
	List list{raw};
	ASSERT_EQ(QELOListDBSet(db, "reserved", list.get()), 0);

	void *data = nullptr;
	uint32_t cb = 0;
	ASSERT_EQ(QELOBDbGet(db, "#RESERVED", 10, &data, &cb), 0);
	ASSERT_EQ(cb, 512u);
	List back{QELOListDBUnpack(data, cb)};
	QELOBDbBufFree(data);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(Items(back.get()), Items(list.get()));
	EXPECT_EQ(back->nItem, list->nItem);
	EXPECT_EQ(back->cbFree, list->cbFree);
	EXPECT_EQ(back->sortType, list->sortType);

	EXPECT_EQ(QELOListDBSet(db, nullptr, list.get()), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(QELOBDbClose(db), 0);
}

} // namespace
