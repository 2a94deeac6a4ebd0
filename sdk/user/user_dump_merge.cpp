/* Carrying a cut-short dump's change of one account file onto the file as
 * another program left it since. */
#include "user_internal.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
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

/* One line of the merged text; changed: it is the dump's change. */
struct Line {
	std::string_view text;
	bool changed;
};

/* The store's key of an account line's name (the name itself when it
 * cannot be upper-cased), and its id field ("" when it has none). */
void KeyAndId(std::string_view line, int id_field, std::string *key, std::string *id)
{
	std::string_view fields[8];
	const int n = qelo::USERISplit(line, fields, 8);
	std::string name(fields[0]);
	char upper[qelo::kUserKeySize];
	*key = qelo::USERIUpperKey(name.c_str(), upper) >= 0 ? upper : name;
	*id = id_field >= 0 && id_field < n && id_field < 8 ? std::string(fields[id_field]) : "";
}

/* A line the dump changed or added must not share its name (in any
 * letter case) or its id with another line: two accounts would become
 * one. Lines neither side changed may, as they did before. Whether one
 * does, its name in *name. */
bool Clash(const std::vector<Line> &lines, int id_field, std::string *name)
{
	std::unordered_map<std::string, int> names, ids;
	std::vector<std::string> keys(lines.size()), idv(lines.size());
	std::vector<bool> account(lines.size());
	for (size_t i = 0; i < lines.size(); i++) {
		std::string_view t = lines[i].text;
		if (t.empty() || t[0] == '#' || t.find(':') == std::string_view::npos)
			continue;
		account[i] = true;
		KeyAndId(t, id_field, &keys[i], &idv[i]);
		names[keys[i]]++;
		if (!idv[i].empty())
			ids[idv[i]]++;
	}
	for (size_t i = 0; i < lines.size(); i++) {
		if (!lines[i].changed || !account[i])
			continue;
		if (names[keys[i]] > 1 || (!idv[i].empty() && ids[idv[i]] > 1)) {
			*name = std::string(lines[i].text.substr(0, lines[i].text.find(':')));
			return true;
		}
	}
	return false;
}

} // namespace

namespace qelo
{

int USERIMergeDump(std::string_view from, std::string_view dumped, std::string_view now,
                   int id_field, std::string *merged, std::string *conflict) noexcept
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
	std::vector<Line> lines;
	for (const std::string &key : t.keys) {
		const std::string_view *was = Find(f, key), *to = Find(t, key), *is = Find(l, key);
		const bool ours = !Same(was, to);
		const std::string_view *put = ours ? to : is;
		if (put)
			lines.push_back({*put, ours && !Same(is, to)});
	}
	for (const std::string &key : l.keys) {
		if (!Find(f, key) && !Find(t, key))
			lines.push_back({*Find(l, key), false});
	}
	if (Clash(lines, id_field, conflict))
		return 1;
	merged->clear();
	for (const Line &line : lines)
		merged->append(line.text).push_back('\n');
	return 0;
}

} // namespace qelo
