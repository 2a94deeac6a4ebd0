/* Key=value readers against a plain line-by-line reading of the same random
 * files: the readers pass over most lines in blocks, and must still see each
 * line as a reader of one line at a time does (comments, quotes, NUL bytes,
 * sections, lines cut across the blocks of a large file). */
#include "slib/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/line_diff.h"
#include "slib/err.h"
#include "slib/hash.h"
#include "slib/list.h"
#include "support/temp_dir.h"

namespace
{

using Map = std::map<std::string, std::string>;

std::string Trim(std::string_view s)
{
	auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
	while (!s.empty() && space(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && space(s.back()))
		s.remove_suffix(1);
	if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
		s = s.substr(1, s.size() - 2);
	return std::string(s);
}

bool IsComment(const std::string &line)
{
	return !line.empty() && (line[0] == '#' || line[0] == ';');
}

std::optional<std::string> RefValue(const std::string &content, const std::string &key, bool last)
{
	std::optional<std::string> found;
	for (const std::string &line : qelo::fuzz::ReaderLines(content)) {
		if (IsComment(line))
			continue;
		std::string_view rest = line;
		rest.remove_prefix(std::min(rest.find_first_not_of('='), rest.size()));
		size_t eq = rest.find('=');
		if (Trim(rest.substr(0, eq)) != key)
			continue;
		std::string_view value = eq == rest.npos ? "" : rest.substr(eq + 1);
		if (!value.empty() && value.back() == '\n')
			value.remove_suffix(1);
		if (!value.empty())
			found = Trim(value);
		if (!last)
			break;
	}
	return found;
}

Map RefKeys(const std::string &content, const std::vector<std::string> &wanted,
            const std::string &sep)
{
	Map got;
	std::vector<std::string> left = wanted;
	for (const std::string &line : qelo::fuzz::ReaderLines(content)) {
		if (IsComment(line))
			continue;
		size_t start = line.find_first_not_of(sep);
		size_t end = start == line.npos ? line.npos : line.find_first_of(sep, start);
		if (end == line.npos)
			continue;
		std::string key = Trim(std::string_view(line).substr(start, end - start));
		if (key.empty())
			continue;
		std::string value = Trim(std::string_view(line).substr(end + 1));
		if (wanted.empty()) {
			got[key] = value;
			continue;
		}
		auto it = std::find(left.begin(), left.end(), key);
		if (it == left.end())
			continue;
		got[key] = value;
		left.erase(it);
		if (left.empty())
			break;
	}
	return got;
}

Map RefSection(const std::string &content, const std::string &name)
{
	Map got;
	bool inside = false;
	for (const std::string &line : qelo::fuzz::ReaderLines(content)) {
		if (!inside) {
			size_t end = line.find_last_not_of(" \t\n\v\f\r");
			inside = line.starts_with("[" + name + "]") && end == name.size() + 1;
			continue;
		}
		if (line.starts_with('['))
			break;
		size_t eq = line.find('=');
		if (eq == line.npos)
			continue;
		std::string key = Trim(std::string_view(line).substr(0, eq));
		if (!key.empty())
			got[key] = Trim(std::string_view(line).substr(eq + 1));
	}
	return got;
}

Map HashToMap(PSLIBSZHASH hash)
{
	Map got;
	PSLIBSZLIST keys = PslSLIBSzListAlloc(0);
	EXPECT_GE(SLIBSzHashEnumKey(hash, &keys), 0);
	for (int i = 0; i < int(keys->nItem); i++) {
		const char *key = SzSLIBSzListGet(keys, i);
		got[key] = SzSLIBSzHashGetValue(hash, key);
	}
	SLIBSzListFree(keys);
	return got;
}

/* Random files made of the pieces that the rules tell apart. */
class Maker
{
public:
	explicit Maker(unsigned seed) : rng_(seed) {}

	std::string Key() { return kKeys[Below(int(std::size(kKeys)))]; }

	std::string Line()
	{
		std::string line;
		int pieces = Below(7);
		for (int i = 0; i < pieces; i++)
			line += Pick(kPieces);
		if (Below(4) == 0)
			line = Pick(kHeads) + line;
		return line + (Below(20) ? "\n" : "");
	}

	std::string File(size_t lines)
	{
		std::string content;
		for (size_t i = 0; i < lines; i++)
			content += Line();
		return content;
	}

	int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
	template <size_t N>
	std::string Pick(const char *const (&from)[N])
	{
		std::string_view piece = from[Below(int(N))];
		return std::string(piece.data(), piece.size() ? piece.size() : 1);
	}

	static constexpr const char *kKeys[] = {"a", "b", "ab", "key1", "s", " a", ""};
	/* "" stands for one NUL byte. */
	static constexpr const char *kPieces[] = {"a", "b", "ab", "key1", "s",  "=",
	                                          "=", " ", "\t", "\"",   "\r", "x y",
	                                          "",  "]", "#",  ";",    "v=w"};
	static constexpr const char *kHeads[] = {"#",    ";", "[s]", "[a]", "[s] ",
	                                         "[s]x", "[", "=",   " ",   "\""};
	std::mt19937 rng_;
};

class KvReadDiff : public testing::Test
{
protected:
	void Check(Maker &make, const std::string &content, int keys)
	{
		std::string path = dir_.Path("conf");
		qelo::test::WriteFile(path, content);
		const char *p = path.c_str();
		for (int i = 0; i < keys; i++) {
			std::string key = make.Key();
			bool last = make.Below(2);
			std::optional<std::string> want = RefValue(content, key, last);
			int size = make.Below(2) ? 4096 : make.Below(4);
			std::vector<char> buf(size_t(size) + 1, '@');
			SLIBErrSetCode(0);
			int got = SLIBFileGetKeyValue(p, key.c_str(), buf.data(), size,
			                              last ? OP_FIND_LAST : 0);
			SCOPED_TRACE("key \"" + key + "\" last " + std::to_string(last) + " size " +
			             std::to_string(size));
			if (!want) {
				ASSERT_EQ(got, 0);
				ASSERT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
			} else if (int(want->size()) + 1 > size) {
				ASSERT_EQ(got, -1);
				ASSERT_EQ(SLIBErrGet(), ERR_BUFFER_TOO_SMALL);
			} else {
				ASSERT_EQ(got, int(want->size()) + 1);
				ASSERT_EQ(std::string(buf.data()), *want);
			}
			ASSERT_EQ(SLIBFileGetKeyValue(p, key.c_str(), nullptr, 0,
			                              last ? OP_FIND_LAST : 0),
			          want ? int(want->size()) + 1 : 0);
		}

		PSLIBSZHASH hash = SLIBSzHashAlloc(0);
		const char *section = make.Below(2) ? "s" : "a";
		ASSERT_GE(SLIBFileGetSection(p, section, &hash), 0);
		EXPECT_EQ(HashToMap(hash), RefSection(content, section));

		std::vector<std::string> wanted;
		for (int n = make.Below(3); n > 0; n--)
			wanted.push_back(make.Key());
		wanted.erase(std::remove(wanted.begin(), wanted.end(), ""), wanted.end());
		PSLIBSZLIST list = PslSLIBSzListAlloc(0);
		for (const std::string &key : wanted) {
			if (SLIBSzListFind(list, key.c_str()) < 0) {
				ASSERT_GE(SLIBSzListPush(&list, key.c_str()), 0);
			}
		}
		wanted.clear();
		for (int i = 0; i < int(list->nItem); i++)
			wanted.emplace_back(SzSLIBSzListGet(list, i));
		const char *sep = make.Below(2) ? "=" : " \t=";
		SLIBSzHashRemoveAll(hash);
		ASSERT_GE(SLIBFileGetKeys(p, list, &hash, sep), 0);
		EXPECT_EQ(HashToMap(hash), RefKeys(content, wanted, sep));
		SLIBSzListFree(list);
		SLIBSzHashFree(hash);
	}

	qelo::test::TempDir dir_;
};

TEST_F(KvReadDiff, SmallFiles)
{
	Maker make(1);
	for (int i = 0; i < 3000; i++) {
		SCOPED_TRACE(i);
		Check(make, make.File(size_t(make.Below(40))), 4);
		if (HasFatalFailure() || HasFailure())
			return;
	}
}

TEST_F(KvReadDiff, FilesOfManyBlocks)
{
	/* Several blocks each, and lines longer than the first block. */
	Maker make(2);
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		std::string content = make.File(size_t(60000 + make.Below(200000)));
		content.insert(size_t(make.Below(int(content.size()))),
		               std::string(size_t(1 << 20) + size_t(make.Below(5000)), 'x'));
		content += make.File(50);
		Check(make, content, 20);
		if (HasFatalFailure() || HasFailure())
			return;
	}
}

} // namespace
