/* libFuzzer target: the user dump's three-way merge of one account file
 * (USERIMergeDump), which carries a cut-short dump's change onto the file
 * as another program left it.
 *
 * Input: a first byte choosing the field of the account's id (none, the
 * Samba file's second, passwd's third), then three texts separated by NUL
 * bytes: the file the dump was made from, the file it wrote, the file in
 * place now. Only texts whose account lines have distinct names and ids
 * are taken (as the files the merge meets). A merge that succeeds must
 * write no name twice, give no id to two names, and keep every line that
 * neither side changed. */
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox.h"
#include "user/user_internal.h"

using qelo::fuzz::Require;

namespace
{

/* Whether the store's keys fold letter case (the Unicode data loaded);
 * without it the merge keys lines by their names as they stand. */
bool g_folds = false;

struct Account {
	std::string name, key, id;
};

/* The account lines of a text (their name, key and id), and every line
 * with its count. false when two share a name, a key or an id. */
bool Accounts(std::string_view text, int id_field, std::vector<Account> *accounts,
              std::map<std::string, int> *lines)
{
	std::map<std::string, int> names, ids;
	while (!text.empty()) {
		size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
		(*lines)[std::string(line)]++;
		if (line.empty() || line[0] == '#' || line.find(':') == std::string_view::npos)
			continue;
		std::string_view f[8];
		const int n = qelo::USERISplit(line, f, 8);
		/* The store's key: upper-cased, or the name as it stands where
		 * it cannot be (the build refuses such a name). */
		Account a{std::string(f[0]), std::string(f[0]), ""};
		char key[qelo::kUserKeySize];
		if (g_folds && qelo::USERIUpperKey(a.name.c_str(), key) >= 0)
			a.key = key;
		if (id_field >= 0 && id_field < n)
			a.id = std::string(f[id_field]);
		if (names[a.key]++ || (!a.id.empty() && ids[a.id]++))
			return false;
		accounts->push_back(a);
	}
	return true;
}

/* Each text in a heap block of its own size, so that a read past its end
 * is caught. */
std::string_view Own(std::vector<std::unique_ptr<char[]>> *blocks, std::string_view text)
{
	blocks->push_back(std::make_unique<char[]>(text.size() + 1));
	char *p = blocks->back().get();
	text.copy(p, text.size());
	return {p, text.size()};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	char key[qelo::kUserKeySize];
	g_folds = qelo::USERIUpperKey("ab", key) == 2 && std::string_view(key) == "AB";
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	const int id_field = data[0] % 3 == 0 ? -1 : data[0] % 3;
	std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
	std::string_view part[3];
	for (int i = 0; i < 3; i++) {
		const size_t nul = i < 2 ? rest.find('\0') : rest.size();
		if (nul == std::string_view::npos)
			return 0;
		part[i] = rest.substr(0, nul);
		rest.remove_prefix(i < 2 ? nul + 1 : nul);
	}
	std::vector<Account> acc[3];
	std::map<std::string, int> lines[3];
	for (int i = 0; i < 3; i++) {
		if (!Accounts(part[i], id_field, &acc[i], &lines[i]))
			return 0;
	}
	std::vector<std::unique_ptr<char[]>> blocks;
	std::string merged, conflict;
	if (qelo::USERIMergeDump(Own(&blocks, part[0]), Own(&blocks, part[1]),
	                         Own(&blocks, part[2]), id_field, &merged, &conflict) != 0)
		return 0;
	std::vector<Account> out;
	std::map<std::string, int> kept;
	Require(Accounts(merged, id_field, &out, &kept),
	        "a name written twice, or an id given to two names");
	/* A line that stands once, unchanged, in all three stays. */
	for (const auto &[line, count] : lines[0]) {
		if (count == 1 && lines[1].count(line) && lines[1].at(line) == 1 &&
		    lines[2].count(line) && lines[2].at(line) == 1)
			Require(kept.count(line) == 1, "a line neither side changed dropped");
	}
	return 0;
}
