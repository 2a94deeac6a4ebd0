/* For fuzz targets of readers and rewriters of line files, and the tests
 * that replay them: the lines as a reader of one line at a time sees them,
 * and which lines a rewrite took out and put in, once the unchanged lines
 * at both ends are set aside. A last line without its line feed equals the
 * same line with one, since a rewriter that adds after it must end it. */
#ifndef FUZZ_LINE_DIFF_H
#define FUZZ_LINE_DIFF_H

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace qelo::fuzz
{

/* The lines of text, each with its line feed (the last may lack one). */
inline std::vector<std::string_view> SplitLines(std::string_view text)
{
	std::vector<std::string_view> lines;
	while (!text.empty()) {
		size_t end = text.find('\n');
		end = end == text.npos ? text.size() : end + 1;
		lines.push_back(text.substr(0, end));
		text.remove_prefix(end);
	}
	return lines;
}

/* The fields of a line, split at runs of any byte of blanks. */
inline std::vector<std::string_view> SplitFields(std::string_view line,
                                                 std::string_view blanks = " \t")
{
	std::vector<std::string_view> fields;
	size_t at = 0;
	while ((at = line.find_first_not_of(blanks, at)) != line.npos) {
		size_t end = std::min(line.find_first_of(blanks, at), line.size());
		fields.push_back(line.substr(at, end - at));
		at = end;
	}
	return fields;
}

/* The lines of text as a line reader gives them: each with its line feed,
 * as a C text (up to its first NUL). */
inline std::vector<std::string> ReaderLines(std::string_view text)
{
	std::vector<std::string> lines;
	for (size_t from = 0; from < text.size();) {
		size_t end = text.find('\n', from);
		end = end == text.npos ? text.size() : end + 1;
		lines.emplace_back(text.data() + from, strnlen(text.data() + from, end - from));
		from = end;
	}
	return lines;
}

struct LineDiff {
	std::vector<std::string_view> removed; /* from the old text, in order */
	std::vector<std::string_view> added;   /* from the new text, in order */
};

inline LineDiff DiffLines(std::string_view before, std::string_view after)
{
	auto a = SplitLines(before), b = SplitLines(after);
	auto same = [](std::string_view x, std::string_view y) {
		if (!x.empty() && x.back() != '\n')
			return x.size() + 1 == y.size() && y.substr(0, x.size()) == x &&
			       y.back() == '\n';
		return x == y;
	};
	size_t head = 0;
	while (head < a.size() && head < b.size() && (a[head] == b[head] || same(a[head], b[head])))
		head++;
	size_t tail = 0;
	while (tail < a.size() - head && tail < b.size() - head &&
	       a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
		tail++;
	LineDiff d;
	d.removed.assign(a.begin() + long(head), a.end() - long(tail));
	d.added.assign(b.begin() + long(head), b.end() - long(tail));
	return d;
}

} // namespace qelo::fuzz

#endif
