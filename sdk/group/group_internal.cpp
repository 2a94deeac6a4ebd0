/* The group store's trees built from the group files, and its keys and records. */
#include "group_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/shell.h"
#include "qelo/userlist.h"
#include "toolkit/line_reader.h"
#include "internal/log.h"
#include "slib/unicode.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "group_internal";

constexpr qelo::CacheTree kTrees[] = {
        {".name.0966", 0, 0644, QELO_GROUP_FILE},
        {".id.0966", 1, 0644, QELO_GROUP_FILE},
        {".desc.0966", 0, 0644, QELO_GROUP_DESC_FILE},
};
enum { kName, kId, kDesc };

int GroupLinesBuild(PQELOBDB name_tree, PQELOBDB id_tree)
{
	if (!name_tree || !id_tree)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp(slib::SLIBIFopenRegular(QELO_GROUP_FILE));
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	PQELOUSERDB users = QELOUserDBOpen();
	if (!users)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::LineReader reader(fp.get());
	std::string_view line;
	char key[qelo::kGroupKeySize];
	char *valid = nullptr;
	uint32_t cb_valid = 0;
	int rc = 0;
	while (rc == 0 && reader.Next(&line)) {
		if (!line.empty() && line[0] == '#')
			continue;
		size_t c1 = line.find(':');
		size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
		size_t c3 = c2 == std::string_view::npos ? c2 : line.find(':', c2 + 1);
		if (c3 == std::string_view::npos)
			continue;
		std::string name(line.substr(0, c1)), id_text(line.substr(c2 + 1, c3 - c2 - 1));
		int gid = std::atoi(id_text.c_str());
		if (gid == 0 && id_text[0] != '0') {
			rc = SLIB_FAIL(ERR_BAD_RECORD);
			break;
		}
		if (qelo::GROUPIUpperKey(name.c_str(), key) < 0) {
			rc = -1;
			break;
		}
		std::string members(line.substr(c3 + 1));
		if (QELOUserGetValidUserList2(members.c_str(), &valid, &cb_valid, nullptr, users) !=
		    0) {
			QELO_LOG(LOG_ERR, "QELOUserGetValidUserList2() failed! qeloerr=0x%04X",
			         SLIBErrGet());
			rc = -1;
			break;
		}
		std::string value = std::string(line.substr(0, c3 + 1)) + valid;
		char id_key[32];
		std::snprintf(id_key, sizeof id_key, "%06d", gid);
		if (qelo::CacheTextSet(name_tree, key, value) != 0 ||
		    qelo::CacheTextSet(id_tree, id_key, key) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbSet() failed! qeloerr=0x%04X", SLIBErrGet());
			rc = -1;
		}
	}
	if (rc == 0 && reader.Failed()) {
		QELO_LOG(LOG_ERR, "feof failed. errno=%d/%m", errno);
		rc = SLIB_FAIL(ERR_READ_FAILED);
	}
	std::free(valid);
	QELOUserDBClose(users);
	return rc;
}

int LastGidBuild(PQELOBDB id_tree)
{
	return qelo::CacheIndexBuild(id_tree, QELO_GROUP_FILE, qelo::kGroupIndexName,
	                             qelo::kGroupCurrentGidKey, QELO_GROUP_GID_MIN,
	                             QELO_GROUP_GID_MAX, false);
}

int DescBuild(PQELOBDB desc_tree)
{
	if (!desc_tree)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp(slib::SLIBIFopenRegular(QELO_GROUP_DESC_FILE));
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::LineReader reader(fp.get());
	std::string_view line;
	char key[128];
	while (reader.Next(&line)) {
		if (!line.empty() && line[0] == '#')
			continue;
		size_t colon = line.find(':');
		std::string name(line.substr(0, colon));
		if (colon == std::string_view::npos) {
			QELO_LOG(LOG_ERR, "%s format error, group name = %s", QELO_GROUP_DESC_FILE,
			         name.c_str());
			continue;
		}
		int n = SLIBUnicodeUTF8StrUpper(name.c_str(), key, sizeof key);
		if (n < 0 || n >= static_cast<int>(sizeof key))
			return n < 0 ? -1 : SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
		if (qelo::CacheTextSet(desc_tree, key, line) != 0)
			return -1;
	}
	return reader.Failed() ? SLIB_FAIL(ERR_READ_FAILED) : 0;
}

} // namespace

namespace qelo
{

const CacheKind kGroupCache = {
        QELO_GROUP_DB_PREFIX,
        QELO_GROUP_DB_TMP_PREFIX,
        "/tmp/.db.group.lock",
        kTrees,
        std::size(kTrees),
        GROUPIBuildTrees,
        "Group",
};

int GROUPIBuildTrees(PQELOBDB *trees) noexcept
{
	if (GroupLinesBuild(trees[kName], trees[kId]) != 0)
		return -1;
	if (LastGidBuild(trees[kId]) != 0)
		return -1;
	if (GroupDBDomainBuild(trees[kName]) != 0) {
		const int code = SLIBErrGet();
		QELO_LOG(LOG_ERR, "GroupDBDomainBuild() failed! qeloerr=0x%04X", code);
		/* A list read in part would leave out domain groups it holds. */
		if (code == ERR_READ_FAILED)
			return -1;
		if (slib::RunShell(qelo::kDomainListEventCmd) != 0)
			QELO_LOG(LOG_ERR, "event command failed");
	}
	return DescBuild(trees[kDesc]);
}

int GROUPIUpperKey(const char *szName, char *szKey) noexcept
{
	int n = SLIBUnicodeUTF8StrUpper(szName, szKey, kGroupKeySize);
	if (n < 0)
		return -1;
	if (n >= kGroupKeySize)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	return n;
}

int GROUPIStoredGid(PQELOGROUPDB pDb, const char *szKey, int *pGid) noexcept
{
	std::string line;
	if (CacheTextGet(pDb->pGRPName, szKey, &line) != 0)
		return -1;
	PQELOGROUP group = nullptr;
	if (QELOGroupDBUnpack(line.c_str(), &group) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupDBUnpack failed. qeloerr=0x%04X", SLIBErrGet());
		QELOGroupFree(group);
		return -1;
	}
	*pGid = group->gid;
	QELOGroupFree(group);
	return 0;
}

int GROUPIRemoveRecords(PQELOGROUPDB pDb, const std::string &key, int gid) noexcept
{
	/* Only this group's id record: another group may share the id. */
	char id_key[32];
	std::snprintf(id_key, sizeof id_key, "%06d", gid);
	if (CacheDeleteRecord(pDb->pGRPGID, id_key, key.c_str()) != 0)
		return -1;
	for (PQELOBDB tree : {pDb->pGRPName, pDb->pGRPDesc}) {
		if (QELOBDbDelete(tree, key.c_str(), key.size() + 1) != 0 &&
		    SLIBErrGet() != ERR_NOT_FOUND)
			return -1;
	}
	/* Its line may leave /etc/group at the next dump. */
	CacheRemovedSet(&pDb->pRemoved, key.c_str(), true);
	return 0;
}

} // namespace qelo
