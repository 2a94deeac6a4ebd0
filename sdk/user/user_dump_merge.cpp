/* Carrying a cut-short dump's change of one account file onto the file as
 * another program left it since. */
#include "user_internal.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace
{

/* A line's key: an account line's name, any other line whole; a key met
 * again is told apart by its count. */
struct Keyed {
	std::vector<std::string> keys;
	std::unordered_map<std::string, std::string_view> lines;
};

Keyed KeyLines(std::string_view text)
{
	Keyed out;
	std::unordered_map<std::string, int> seen;
	while (!text.empty()) {
		size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
		size_t colon = line.find(':');
		std::string key = line.empty() || line[0] == '#' || colon == std::string_view::npos
		                          ? "\n" + std::string(line)
		                          : std::string(line.substr(0, colon));
		int n = seen[key]++;
		if (n > 0)
			key += "\n#" + std::to_string(n);
		out.keys.push_back(key);
		out.lines.emplace(std::move(key), line);
	}
	return out;
}

const std::string_view *Find(const Keyed &k, const std::string &key)
{
	auto it = k.lines.find(key);
	return it == k.lines.end() ? nullptr : &it->second;
}

bool Same(const std::string_view *a, const std::string_view *b)
{
	return a && b ? *a == *b : !a && !b;
}

} // namespace

namespace qelo
{

int USERIMergeDump(std::string_view from, std::string_view dumped, std::string_view now,
                   std::string *merged, std::string *conflict) noexcept
{
	const Keyed f = KeyLines(from), t = KeyLines(dumped), l = KeyLines(now);
	/* Every line the dump changed must stand in the file as it stood
	 * when the dump began, or as the dump made it. */
	auto check = [&](const std::string &key) {
		const std::string_view *was = Find(f, key), *to = Find(t, key), *is = Find(l, key);
		if (Same(was, to) || Same(is, was) || Same(is, to))
			return true;
		*conflict = key.substr(0, key.find('\n'));
		return false;
	};
	for (const std::string &key : f.keys) {
		if (!check(key))
			return 1;
	}
	for (const std::string &key : t.keys) {
		if (!check(key))
			return 1;
	}
	/* The dump's lines in its order, each as the other program left it
	 * where the dump did not change it; then the other program's new
	 * lines. */
	merged->clear();
	for (const std::string &key : t.keys) {
		const std::string_view *was = Find(f, key), *to = Find(t, key), *is = Find(l, key);
		const std::string_view *put = Same(was, to) ? is : to;
		if (put)
			merged->append(*put).push_back('\n');
	}
	for (const std::string &key : l.keys) {
		if (!Find(f, key) && !Find(t, key))
			merged->append(*Find(l, key)).push_back('\n');
	}
	return 0;
}

} // namespace qelo
