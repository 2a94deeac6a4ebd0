/* String hashes: bucket function, probing, growth and the key order of
 * written files. */
#include "slib/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "slib/err.h"
#include "support/temp_dir.h"

namespace
{

struct Hash {
	PSLIBSZHASH p;
	explicit Hash(PSLIBSZHASH h = SLIBSzHashAlloc(0)) : p(h) {}
	~Hash() { SLIBSzHashFree(p); }
	Hash(const Hash &) = delete;
	Hash &operator=(const Hash &) = delete;

	int Set(const char *key, const char *value = "v")
	{
		return SLIBSzHashSetValue(&p, key, value);
	}
	std::vector<std::string> Keys() const
	{
		PSLIBSZLIST list = PslSLIBSzListAlloc(0);
		EXPECT_EQ(SLIBSzHashEnumKey(p, &list), p->nKey);
		std::vector<std::string> keys;
		for (int i = 0; i < list->nItem; i++)
			keys.emplace_back(SzSLIBSzListGet(list, i));
		SLIBSzListFree(list);
		return keys;
	}
	/* What Hash2File writes, read back from a real stream. */
	std::string File(const char *section, const char *format, int *rc) const
	{
		qelo::test::TempDir dir;
		std::string path = dir.Path("out");
		FILE *fp = std::fopen(path.c_str(), "w");
		*rc = SLIBSzHashHash2File(fp, section, p, format);
		std::fclose(fp);
		return qelo::test::ReadFile(path);
	}
};

using Keys = std::vector<std::string>;

TEST(SzHashAlloc, BucketsAndStringArea)
{
	Hash small(SLIBSzHashAlloc(100)), big(SLIBSzHashAlloc(5120));
	EXPECT_EQ(small.p->nBucket, 31);
	EXPECT_EQ(small.p->cbStrArea, 512);
	EXPECT_EQ(small.p->cbFree, 512);
	EXPECT_EQ(small.p->nKey, 0);
	EXPECT_EQ(small.p->pchNext, reinterpret_cast<char *>(&small.p->rgBucket[31]));
	EXPECT_EQ(big.p->cbStrArea, 5120);

	/* Below five buckets the table could fill up and leave a key without
	 * a bucket. */
	const struct {
		int buckets, size;
	} bad[] = {{0, 100}, {1, 100}, {4, 100}, {31, -1}};
	for (const auto &c : bad) {
		SCOPED_TRACE(c.buckets);
		EXPECT_EQ(SLIBSzHashAllocator(c.buckets, c.size), nullptr);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	Hash five(SLIBSzHashAllocator(5, 0));
	ASSERT_NE(five.p, nullptr);
	for (int i = 0; i < 20; i++)
		ASSERT_GE(five.Set(("k" + std::to_string(i)).c_str()), 0);
	EXPECT_EQ(five.p->nKey, 20);
	EXPECT_EQ(five.p->nBucket, 4 * (4 * 5 - 5) - 5);
}

/* The home bucket is the little-endian sum of 4-byte groups modulo the
 * bucket count: "ab" is 0x6261, bucket 13 of 31; "\x80\x62" is 31 more. */
TEST(SzHashSetValue, HomeBucketsAndCollisions)
{
	Hash h;
	EXPECT_EQ(h.Set("ab", "1"), 13);
	EXPECT_EQ(h.Set("\x80\x62", "2"), 14);
	EXPECT_EQ(h.Set("", "empty"), 0);
	EXPECT_EQ(h.Set("a"), 4);
	EXPECT_EQ(h.Set("abcde"), (0x64636261u + 0x65u) % 31);
	EXPECT_EQ(h.Keys(), (Keys{"", "a", "ab", "\x80\x62", "abcde"}));
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "\x80\x62"), "2");
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, ""), "empty");
	EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "b"), nullptr);
	EXPECT_EQ(SzSLIBSzHashGetValue(nullptr, "a"), nullptr);
	EXPECT_EQ(SzSLIBSzHashGetValue(h.p, nullptr), nullptr);

	PSLIBSZHASH none = nullptr;
	SLIBErrSetCode(0);
	EXPECT_EQ(SLIBSzHashSetValue(nullptr, "k", "v"), -1);
	EXPECT_EQ(SLIBSzHashSetValue(&none, "k", "v"), -1);
	EXPECT_EQ(SLIBSzHashSetValue(&h.p, "k", nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), 0);
}

/* The same bucket function at every bucket count, for keys of every
 * length class the look-up reads apart (under 4, 4 to 7, 8 to 15, longer)
 * and for sums near and past 2^32, where a remainder taken with a wrong
 * constant would first go astray. */
TEST(SzHashSetValue, HomeBucketIsTheSumModuloTheCount)
{
	auto sum = [](const std::string &key) {
		uint32_t s = 0;
		for (size_t i = 0; i < key.size(); i++)
			s += uint32_t(static_cast<unsigned char>(key[i])) << (8 * (i % 4));
		return s;
	};
	std::vector<std::string> keys = {"a",
	                                 "ab",
	                                 "abc",
	                                 "abcd",
	                                 "abcdefg",
	                                 "abcdefgh",
	                                 "abcdefghijklmno",
	                                 "abcdefghijklmnop",
	                                 "a key longer than any word compare",
	                                 std::string(4, '\xff'),
	                                 std::string(7, '\xff'),
	                                 std::string(8, '\xff'),
	                                 std::string(13, '\xff'),
	                                 std::string(64, '\xff'),
	                                 std::string(4, '\xfe') + "\x01"};
	std::mt19937 random(7);
	std::uniform_int_distribution<int> length(1, 40), byte(1, 255);
	for (int i = 0; i < 2000; i++) {
		std::string key(static_cast<size_t>(length(random)), ' ');
		for (char &c : key)
			c = static_cast<char>(byte(random));
		keys.push_back(key);
	}
	for (int buckets : {31, 119, 5, 997}) {
		SCOPED_TRACE(buckets);
		for (const auto &key : keys) {
			Hash h(SLIBSzHashAllocator(buckets, 256));
			ASSERT_EQ(h.Set(key.c_str(), "v"), static_cast<int>(sum(key) % buckets))
			        << key;
			ASSERT_STREQ(SzSLIBSzHashGetValue(h.p, key.c_str()), "v");
			ASSERT_EQ(SzSLIBSzHashGetValue(h.p, (key + "x").c_str()), nullptr);
		}
	}
}

TEST(SzHashSetValue, TwentyFifthKeyGrowsTo119Buckets)
{
	Hash h;
	std::vector<std::string> keys;
	for (int i = 0; i < 25; i++) {
		char key[16];
		std::snprintf(key, sizeof key, "key%02d", i);
		keys.emplace_back(key);
	}
	for (int i = 0; i < 24; i++)
		ASSERT_GE(h.Set(keys[i].c_str(), "x"), 0);
	EXPECT_EQ(h.p->nBucket, 31);
	EXPECT_EQ(h.Keys(),
	          (Keys{"key21", "key22", "key23", "key10", "key11", "key12", "key13", "key14",
	                "key15", "key16", "key17", "key18", "key19", "key00", "key01", "key02",
	                "key03", "key04", "key05", "key06", "key07", "key08", "key09", "key20"}));
	ASSERT_GE(h.Set(keys[24].c_str(), "x"), 0);
	EXPECT_EQ(h.p->nBucket, 119);
	EXPECT_EQ(h.p->nKey, 25);
	/* Re-inserted in the old bucket order, so colliding keys change places. */
	EXPECT_EQ(h.Keys(), (Keys{"key00", "key10", "key11", "key21", "key22", "key23", "key12",
	                          "key13", "key14", "key15", "key16", "key17", "key18", "key19",
	                          "key01", "key02", "key03", "key04", "key05", "key06", "key07",
	                          "key08", "key09", "key20", "key24"}));
	for (const auto &key : keys)
		EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, key.c_str()), "x");

	/* The same key can grow the buckets and the string area at once. */
	Hash both(SLIBSzHashAllocator(31, 24 * 8 + 8));
	for (const auto &key : keys)
		ASSERT_GE(both.Set(key.c_str(), "x"), 0);
	EXPECT_EQ(both.p->nBucket, 119);
	EXPECT_EQ(both.p->cbStrArea, 200 + 8 + (200 / 24) * (31 - 24));
	EXPECT_EQ(both.p->cbFree, both.p->cbStrArea - 25 * 8);
	EXPECT_EQ(both.Keys(), h.Keys());
}

/* The string area grows by need + (area / keys) x (free buckets). */
TEST(SzHashSetValue, StringAreaGrowthAndReplacement)
{
	Hash h(SLIBSzHashAllocator(31, 20));
	EXPECT_GE(h.Set("k1", "v1"), 0);
	EXPECT_GE(h.Set("k2", "v2"), 0);
	EXPECT_GE(h.Set("k3", "v3"), 0);
	EXPECT_EQ(h.p->cbStrArea, 20);
	EXPECT_EQ(h.p->cbFree, 2);
	EXPECT_GE(h.Set("k4", "v4"), 0);
	EXPECT_EQ(h.p->cbStrArea, 20 + 6 + (20 / 3) * (31 - 3));
	EXPECT_EQ(h.p->cbFree, h.p->cbStrArea - 4 * 6);

	intptr_t free_before = h.p->cbFree;
	EXPECT_GE(h.Set("k1", "w"), 0);
	EXPECT_EQ(h.p->cbFree, free_before);
	/* An equal length is written in place too. */
	const char *v3 = SzSLIBSzHashGetValue(h.p, "k3");
	EXPECT_GE(h.Set("k3", "w3"), 0);
	EXPECT_EQ(h.p->cbFree, free_before);
	EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "k3"), v3);
	EXPECT_GE(h.Set("k2", "longer"), 0);
	EXPECT_EQ(h.p->cbFree, free_before - 7);
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "k1"), "w");
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "k2"), "longer");
	EXPECT_EQ(h.p->nKey, 4);

	/* Free bytes exactly equal to the need make the area grow; one more
	 * byte is enough. */
	const struct {
		int area, grown;
	} edges[] = {{12, 12 + 6 + 12 * 30}, {13, 13}};
	for (const auto &e : edges) {
		SCOPED_TRACE(e.area);
		Hash edge(SLIBSzHashAllocator(31, e.area));
		ASSERT_GE(edge.Set("k1", "v1"), 0);
		ASSERT_GE(edge.Set("k2", "v2"), 0);
		EXPECT_EQ(edge.p->cbStrArea, e.grown);
		EXPECT_STREQ(SzSLIBSzHashGetValue(edge.p, "k1"), "v1");
		EXPECT_STREQ(SzSLIBSzHashGetValue(edge.p, "k2"), "v2");
	}
}

/* Under the sanitizer build a key or value read after the move freed it
 * fails. */
TEST(SzHashSetValue, KeyAndValueFromTheSameHashSurviveGrowth)
{
	Hash h(SLIBSzHashAllocator(31, 8));
	ASSERT_GE(h.Set("a", "value"), 0);
	for (int i = 0; i < 30; i++) {
		const char *value = SzSLIBSzHashGetValue(h.p, "a");
		std::string key = "k" + std::to_string(i);
		ASSERT_GE(SLIBSzHashSetValue(&h.p, key.c_str(), value), 0);
	}
	const char *key = h.p->rgBucket[SLIBSzHashSetValue(&h.p, "a", "value")].szKey;
	ASSERT_GE(SLIBSzHashSetValue(&h.p, key, std::string(600, 'L').c_str()), 0);
	EXPECT_EQ(h.p->nBucket, 119);
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "k29"), "value");
	EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "a"), std::string(600, 'L'));
}

TEST(SzHashRemoveKey, ProbesGoOnAndRemovedBucketsAreReused)
{
	Hash h;
	ASSERT_EQ(h.Set("ab", "1"), 13);
	ASSERT_EQ(h.Set("\x80\x62", "2"), 14);
	ASSERT_EQ(h.Set("\x9f\x62", "3"), 15); /* 62 more than "ab" */
	EXPECT_STREQ(SzSLIBSzHashRemoveKey(h.p, "\x80\x62"), "2");
	EXPECT_EQ(h.p->nKey, 2);
	EXPECT_EQ(h.p->rgBucket[14].szKey, nullptr);
	EXPECT_NE(h.p->rgBucket[14].szValue, nullptr);
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "\x9f\x62"), "3");
	EXPECT_EQ(SzSLIBSzHashRemoveKey(h.p, "\x80\x62"), nullptr);
	/* Stored again: the first removed bucket on its probe path. */
	EXPECT_EQ(h.Set("\x80\x62", "4"), 14);
	EXPECT_EQ(h.Keys(), (Keys{"ab", "\x80\x62", "\x9f\x62"}));

	/* A removed home bucket is not reused by its own key. */
	EXPECT_NE(SzSLIBSzHashRemoveKey(h.p, "ab"), nullptr);
	EXPECT_EQ(h.Set("ab", "5"), 16);
}

TEST(SzHashRemoveAll, ForgetsEveryKey)
{
	Hash h;
	ASSERT_GE(h.Set("one", "1"), 0);
	ASSERT_GE(h.Set("two", "2"), 0);
	SLIBSzHashRemoveAll(h.p);
	EXPECT_EQ(h.p->nKey, 0);
	EXPECT_EQ(h.p->cbFree, 512);
	EXPECT_EQ(SzSLIBSzHashGetValue(h.p, "one"), nullptr);
	EXPECT_GE(h.Set("three", "3"), 0);
	EXPECT_STREQ(SzSLIBSzHashGetValue(h.p, "three"), "3");
	EXPECT_EQ(h.Keys(), (Keys{"three"}));
	SLIBSzHashRemoveAll(nullptr);
}

TEST(SzHashEnumKey, CountsAndLeavesTheListAlone)
{
	Hash h;
	PSLIBSZLIST list = PslSLIBSzListAlloc(0);
	ASSERT_GE(SLIBSzListPush(&list, "before"), 0);
	EXPECT_EQ(SLIBSzHashEnumKey(h.p, &list), 0);
	EXPECT_EQ(list->nItem, 1);
	ASSERT_GE(h.Set("x"), 0);
	EXPECT_EQ(SLIBSzHashEnumKey(h.p, nullptr), 1);
	EXPECT_EQ(SLIBSzHashEnumKey(h.p, &list), 1);
	EXPECT_STREQ(SzSLIBSzListGet(list, 1), "x");
	EXPECT_EQ(SLIBSzHashEnumKey(nullptr, &list), -1);
	SLIBSzListFree(list);
}

/* Lines come out in bucket order, whatever the order of insertion. */
TEST(SzHashHash2File, WritesLinesInBucketOrder)
{
	Hash h;
	for (const char *key : {"user", "enabled", "name", "port", "host", "key"})
		ASSERT_GE(h.Set(key, key[0] == 'e' ? "yes" : "1"), 0);
	int rc = 0;
	EXPECT_EQ(h.File(nullptr, nullptr, &rc),
	          "host=1\nkey=1\nenabled=yes\nport=1\nname=1\nuser=1\n");
	EXPECT_EQ(rc, 0);

	Hash other;
	for (const char *key : {"port", "enabled"})
		ASSERT_GE(other.Set(key, "v"), 0);
	EXPECT_EQ(other.File("global", "%s=\"%s\"\n", &rc),
	          "[global]\nport=\"v\"\nenabled=\"v\"\n");
	EXPECT_EQ(rc, 0);

	Hash none(nullptr);
	EXPECT_EQ(none.File("only", nullptr, &rc), "[only]\n");
	EXPECT_EQ(rc, 0);
}

TEST(SzHashHash2File, RefusesBadFormatsAndUnsafeTextsBeforeWriting)
{
	Hash h;
	ASSERT_GE(h.Set("k", "v"), 0);
	const char *bad_formats[] = {"%s=%s",     "%s %s\n", "%s=\n",    "=%s%s\n",
	                             "%s=%s%s\n", "%s=%d\n", "%n%s=%s\n"};
	int rc = 0;
	for (const char *format : bad_formats) {
		SCOPED_TRACE(format);
		EXPECT_EQ(h.File("s", format, &rc), "");
		EXPECT_EQ(rc, -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}

	const struct {
		const char *key, *value, *format;
		bool ok;
	} texts[] = {
	        {"k2", "two\nlines", nullptr, false},
	        {"a\nb", "v", nullptr, false},
	        {"k2", "say \"hi\"", "%s=\"%s\"\n", false},
	        {"k2", "say \"hi\"", nullptr, true},
	        /* Keys that a reader would not read back as written. */
	        {"[s]", "v", nullptr, false},
	        {"#k", "v", nullptr, false},
	        {"a=b", "v", nullptr, false},
	        {"a\rb", "v", nullptr, false},
	        {" k2", "v", nullptr, false},
	        {"", "v", nullptr, false},
	        {"k 2", "v", nullptr, true},
	};
	for (const auto &c : texts) {
		SCOPED_TRACE(std::string(c.key) + "=" + c.value);
		Hash one;
		ASSERT_GE(one.Set("k", "v"), 0);
		ASSERT_GE(one.Set(c.key, c.value), 0);
		std::string out = one.File("s", c.format, &rc);
		EXPECT_EQ(rc, c.ok ? 0 : -1);
		EXPECT_EQ(out.empty(), !c.ok);
	}
}

TEST(SzHashHash2File, WriteFailure)
{
	qelo::test::TempDir dir;
	std::string path = dir.Path("ro");
	qelo::test::WriteFile(path, "");
	FILE *fp = std::fopen(path.c_str(), "r");
	ASSERT_NE(fp, nullptr);
	std::setvbuf(fp, nullptr, _IONBF, 0);
	Hash h;
	ASSERT_GE(h.Set("k", "v"), 0);
	EXPECT_EQ(SLIBSzHashHash2File(fp, nullptr, h.p, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_WRITE_FAILED);
	std::fclose(fp);
}

} // namespace
