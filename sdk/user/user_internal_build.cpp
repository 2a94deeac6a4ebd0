/* Building the user store's trees from the account files. */
#include "user_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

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

int PasswdBuild(PQELOBDB name_tree, PQELOBDB uid_tree)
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

/* One tree from a file of "name:..." lines; a later line of a name wins. */
int GetLineBuild(PQELOBDB tree, const char *path)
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
		if (UpperName(line.substr(0, colon), key) < 0)
			return -1;
		if (qelo::CacheTextSet(tree, key, line) != 0)
			return -1;
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", errno);
		return SLIB_FAIL(ERR_READ_FAILED);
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
	if (PasswdBuild(trees[kUserTreeName], trees[kUserTreeUid]) != 0) {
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
	} files[] = {{kUserTreeShadow, QELO_USER_SHADOW},
	             {kUserTreeMisc, QELO_USER_MISC},
	             {kUserTreeSmb, QELO_USER_SMBPASSWD}};
	for (const auto &f : files) {
		if (GetLineBuild(trees[f.tree], f.path) != 0) {
			QELO_LOG(LOG_ERR, "UserDBGetLineBuild() failed! qeloerr=0x%04X",
			         SLIBErrGet());
			return -1;
		}
	}
	return 0;
}

} // namespace qelo
