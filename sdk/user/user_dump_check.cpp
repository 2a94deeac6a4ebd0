/* What a dump must keep of the account files it replaces. */
#include "user_internal.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "slibi/fail.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "user_dump_check";

using Removed = std::set<std::string>;

/* The names of the file's lines as the store's build reads them: a line
 * not beginning with '#', its name before the first ':', and for passwd
 * (minColons 3) the fields up to the uid present; domain names are never
 * written. -1 with ERR_OPEN_FAILED or ERR_READ_FAILED. */
int ReadNames(const char *path, int minColons, std::unordered_set<std::string> *names)
{
	slib::StdioFile fp(std::fopen(path, "re"));
	if (!fp) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", path);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	slib::LineReader reader(fp.get());
	std::string_view line;
	while (reader.Next(&line)) {
		if (line.empty() || line[0] == '#')
			continue;
		int colons = 0;
		for (size_t at = line.find(':'); at != std::string_view::npos && colons < minColons;
		     at = line.find(':', at + 1))
			colons++;
		std::string_view name = line.substr(0, line.find(':'));
		if (colons >= minColons && !name.empty() &&
		    name.find('\\') == std::string_view::npos)
			names->emplace(name);
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "read of [%s] failed. errno=%d/%m", path, errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

/* Whether the account name is written: by its spelling, or by its key
 * (the store keeps one spelling of a name), or removed through the
 * handle. */
bool Kept(const std::string &name, const std::unordered_set<std::string> &written,
          const std::unordered_set<std::string> &keys, const Removed *removed)
{
	if (written.count(name))
		return true;
	char key[qelo::kUserKeySize];
	if (qelo::USERIUpperKey(name.c_str(), key) < 0)
		return false;
	return keys.count(key) || (removed && removed->count(key));
}

} // namespace

namespace qelo
{

int USERIDumpKeepsAccounts(PQELOUSERDB db, const UserDumpNames &written) noexcept
{
	std::unordered_set<std::string> accounts, shadowed;
	if (ReadNames(QELO_USER_PASSWD, 3, &accounts) != 0 ||
	    ReadNames(QELO_USER_SHADOW, 1, &shadowed) != 0)
		return -1;
	const auto *removed = static_cast<const Removed *>(db->pRemoved);
	for (const std::string &name : accounts) {
		const char *file = nullptr;
		if (!Kept(name, written.passwd, written.passwd_keys, removed))
			file = QELO_USER_PASSWD;
		else if (shadowed.count(name) &&
		         !Kept(name, written.shadow, written.shadow_keys, removed))
			file = QELO_USER_SHADOW;
		if (file) {
			QELO_LOG(LOG_ERR,
			         "account [%s] of [%s] missing from the store, dump refused.",
			         name.c_str(), file);
			return SLIB_FAIL(ERR_BAD_RECORD);
		}
	}
	return 0;
}

void USERIRemovedSet(PQELOUSERDB db, const char *szKey, bool fRemoved) noexcept
{
	auto *removed = static_cast<Removed *>(db->pRemoved);
	if (!fRemoved) {
		if (removed)
			removed->erase(szKey);
		return;
	}
	if (!removed)
		db->pRemoved = removed = new Removed;
	removed->emplace(szKey);
}

void USERIRemovedFree(PQELOUSERDB db) noexcept
{
	delete static_cast<Removed *>(db->pRemoved);
	db->pRemoved = nullptr;
}

} // namespace qelo
