/* Building the user store's trees from the account files. */
#include "user_internal.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/shell.h"
#include "toolkit/line_reader.h"
#include "internal/log.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "user_internal_build";

constexpr qelo::CacheTree kTrees[] = {
        {".name.0966", 0, 0644, QELO_USER_PASSWD},   {".misc.0966", 0, 0644, QELO_USER_MISC},
        {".shadow.0966", 0, 0600, QELO_USER_SHADOW}, {".smb.0966", 0, 0600, QELO_USER_SMBPASSWD},
        {".uid.0966", 1, 0644, QELO_USER_PASSWD},
};

slib::StdioFile OpenText(const char *path)
{
	return slib::StdioFile(slib::SLIBIFopenRegular(path));
}

/* Upper-cases the name part of a line into key. */
int UpperName(std::string_view name, char *key)
{
	std::string copy(name);
	return qelo::USERIUpperKey(copy.c_str(), key);
}

/* Calls put(key, line) for each "name:..." line of a file, key the
 * upper-cased name. 0; -1 with put's code or the reading's. */
template <typename Put>
int EachLine(PQELOBDB tree, const char *path, Put &&put)
{
	if (!tree)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp = OpenText(path);
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::LineReader reader(fp.get());
	std::string_view line;
	char key[qelo::kUserKeySize];
	for (int number = 1; reader.Next(&line); number++) {
		if (!line.empty() && line[0] == '#')
			continue;
		size_t colon = line.find(':');
		if (colon == std::string_view::npos) {
			/* The line itself is not shown: it may hold a password hash. */
			QELO_LOG(LOG_ERR, "%s format error, line %d", path, number);
			continue;
		}
		if (UpperName(line.substr(0, colon), key) < 0 || put(key, line) != 0)
			return -1;
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

/* One tree from a file of "name:..." lines; a later line of a name wins. */
int GetLineBuild(PQELOBDB tree, const char *path)
{
	return EachLine(tree, path, [tree](const char *key, std::string_view line) {
		return qelo::CacheTextSet(tree, key, line);
	});
}

/* The accounts of passwd: each key's uid, and each uid's name as spelt
 * ("" when two names hold it). */
struct Accounts {
	std::unordered_map<std::string, int> uid_of;
	std::unordered_map<int, std::string> name_of;
};

int PasswdBuild(PQELOBDB name_tree, PQELOBDB uid_tree, Accounts *accounts)
{
	if (!name_tree || !uid_tree)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp = OpenText(QELO_USER_PASSWD);
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::LineReader reader(fp.get());
	std::string_view line;
	char key[qelo::kUserKeySize];
	while (reader.Next(&line)) {
		if (line.empty() || line[0] == '#')
			continue;
		size_t c1 = line.find(':');
		if (c1 == std::string_view::npos)
			continue;
		size_t c2 = line.find(':', c1 + 1);
		size_t c3 = c2 == std::string_view::npos ? c2 : line.find(':', c2 + 1);
		if (c3 == std::string_view::npos)
			continue;
		std::string uid_text(line.substr(c2 + 1, c3 - c2 - 1));
		int uid = std::atoi(uid_text.c_str());
		if (uid == 0 && uid_text[0] != '0')
			return SLIB_FAIL(ERR_BAD_RECORD);
		if (UpperName(line.substr(0, c1), key) < 0)
			return -1;
		/* Two accounts under one key would be answered as one, and a
		 * dump would write one of them twice: the files are left to be
		 * mended rather than either account lost. */
		if (!accounts->uid_of.emplace(key, uid).second) {
			QELO_LOG(LOG_ERR, "two accounts of [%s] share the name [%.*s], not read.",
			         QELO_USER_PASSWD, static_cast<int>(c1), line.data());
			return SLIB_FAIL(ERR_BAD_RECORD);
		}
		auto [held, fresh] = accounts->name_of.emplace(uid, line.substr(0, c1));
		if (!fresh)
			held->second.clear();
		char uid_key[16];
		std::snprintf(uid_key, sizeof uid_key, "%06d", uid);
		if (qelo::CacheTextSet(name_tree, key, line) != 0 ||
		    QELOBDbSet(uid_tree, uid_key, std::strlen(uid_key) + 1, key,
		               std::strlen(key) + 1) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbSet() failed! qeloerr=0x%04X", SLIBErrGet());
			return -1;
		}
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "feof failed. errno=%d/%m", errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

int NextUidBuild(PQELOBDB uid_tree)
{
	return qelo::CacheIndexBuild(uid_tree, QELO_USER_MISC, qelo::kUserUidIndexName,
	                             qelo::kUserCurrentUidKey, QELO_USER_UID_MIN, QELO_USER_UID_MAX,
	                             true);
}

int DomainBuild(PQELOBDB name_tree)
{
	return qelo::CacheDomainLoad(name_tree, QELO_USER_DOMAIN_LIST, ":x:-1:-1:::", 984, "user");
}

/* A Samba line's uid field as a number; -1 when it is none. */
long SmbUid(std::string_view field)
{
	const std::string text(field);
	char *end = nullptr;
	const long id = std::strtol(text.c_str(), &end, 10);
	return text.empty() || *end || id < 0 ? -1 : id;
}

/* A Samba line held under its name by the account of its uid. */
bool Holds(const Accounts &accounts, const std::string &key, long uid)
{
	auto it = accounts.uid_of.find(key);
	return it != accounts.uid_of.end() && uid >= 0 && it->second == uid;
}

/* The Samba lines: a line counts for the account that holds its uid under
 * its name. Another line follows its uid to the name the uid has now
 * (the system's tools renamed the account) when that account has no line
 * of its own, else it is dropped (its account is gone or another's): a
 * password is never answered for an account it was not set for. */
int SmbBuild(PQELOBDB tree, const Accounts &accounts)
{
	std::unordered_set<std::string> own;
	std::unordered_map<std::string, std::string> stray; /* key -> line */
	std::vector<std::string> stray_order;
	int rc = EachLine(tree, QELO_USER_SMBPASSWD, [&](const char *key, std::string_view line) {
		std::string_view f[2];
		qelo::USERISplit(line, f, 2);
		if (Holds(accounts, key, SmbUid(f[1]))) {
			own.emplace(key);
			return qelo::CacheTextSet(tree, key, line);
		}
		if (stray.insert_or_assign(key, std::string(line)).second)
			stray_order.push_back(key);
		return 0;
	});
	if (rc != 0)
		return -1;
	char key[qelo::kUserKeySize];
	for (const std::string &k : stray_order) {
		const std::string &text = stray[k];
		const size_t c1 = text.find(':'), c2 = text.find(':', c1 + 1);
		const std::string uid = text.substr(c1 + 1, c2 - c1 - 1), name = text.substr(0, c1);
		const long id = SmbUid(uid);
		auto now = id < 0 || id > INT32_MAX ? accounts.name_of.end()
		                                    : accounts.name_of.find(static_cast<int>(id));
		if (now != accounts.name_of.end() && !now->second.empty() &&
		    UpperName(now->second, key) >= 0 && Holds(accounts, key, id) &&
		    own.emplace(key).second) {
			if (qelo::CacheTextSet(tree, key, now->second + text.substr(c1)) != 0)
				return -1;
			QELO_LOG(LOG_WARNING, "Samba line of [%s] follows uid %s to [%s].",
			         name.c_str(), uid.c_str(), now->second.c_str());
			continue;
		}
		QELO_LOG(LOG_ERR, "Samba line of [%s] (uid %s) held by no such account, dropped.",
		         name.c_str(), uid.c_str());
	}
	return 0;
}

} // namespace

namespace qelo
{

const CacheKind kUserCache = {
        QELO_USER_DB_PREFIX,
        QELO_USER_DB_TMP_PREFIX,
        "/tmp/.db.user.lock",
        kTrees,
        std::size(kTrees),
        USERIBuildTrees,
        "User",
};

int USERIBuildTrees(PQELOBDB *trees) noexcept
{
	Accounts accounts;
	if (PasswdBuild(trees[kUserTreeName], trees[kUserTreeUid], &accounts) != 0) {
		QELO_LOG(LOG_ERR, "UserDBPasswdBuild() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (NextUidBuild(trees[kUserTreeUid]) != 0) {
		QELO_LOG(LOG_ERR, "UserDBNextUidBuild() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (DomainBuild(trees[kUserTreeName]) != 0) {
		int code = SLIBErrGet();
		QELO_LOG(LOG_ERR, "UserDBDomainBuild() failed! qeloerr=0x%04X", code);
		/* A list read in part would leave out domain users it holds. */
		if (code == ERR_READ_FAILED)
			return -1;
		/* The appliance's event tool reports it; the build goes on. */
		if (slib::RunShell(qelo::kDomainListEventCmd) != 0)
			QELO_LOG(LOG_ERR, "event command failed");
	}
	const struct {
		int tree;
		const char *path;
	} files[] = {{kUserTreeShadow, QELO_USER_SHADOW}, {kUserTreeMisc, QELO_USER_MISC}};
	for (const auto &f : files) {
		if (GetLineBuild(trees[f.tree], f.path) != 0) {
			QELO_LOG(LOG_ERR, "UserDBGetLineBuild() failed! qeloerr=0x%04X",
			         SLIBErrGet());
			return -1;
		}
	}
	if (SmbBuild(trees[kUserTreeSmb], accounts) != 0) {
		QELO_LOG(LOG_ERR, "UserDBGetLineBuild() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace qelo
