/* A share record from the keys of a share section. */
#include "share_internal.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "slibi/fail.h"
#include "qelo/userlist.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "share_alloc_from_conf";

/* Whether the list holds the entry "@users" itself (not "@users2"). */
bool HasUsersGroup(std::string_view list)
{
	for (;;) {
		size_t comma = list.find(',');
		if (list.substr(0, comma) == "@users")
			return true;
		if (comma == std::string_view::npos)
			return false;
		list.remove_prefix(comma + 1);
	}
}

bool IsYes(const char *value)
{
	return value && std::strcmp(value, "yes") == 0;
}

} // namespace

namespace qelo
{

PQELOSHARE SHAREIAllocFromConf(const char *szSection, const SLIBSZHASH *pHash,
                               PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb,
                               bool *pfMalformed) noexcept
{
	*pfMalformed = false;
	if (!szSection || !pHash || !pGroupDb || !pUserDb)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	static const char *const kLists[] = {"invalid users", "write list", "read list"};
	std::string lists[3];
	char *buf = nullptr;
	uint32_t cb = 0;
	for (int i = 0; i < 3; i++) {
		const char *text = SzSLIBSzHashGetValue(pHash, kLists[i]);
		if (!text)
			continue;
		/* A list that cannot be cleaned is never taken as empty: an
		 * empty "invalid users" would open the share to everybody. */
		if (QELOUserGetValidUserList2(text, &buf, &cb, pGroupDb, pUserDb) != 0) {
			QELO_LOG(LOG_NOTICE, "QELOUserGetValidUserList2 error. sz[%d]=[%s]", i,
			         text);
			std::free(buf);
			return nullptr;
		}
		lists[i] = buf ? buf : "";
	}
	std::free(buf);

	static const int kTypeOfList[] = {QELO_SHARE_NO_ACCESS, QELO_SHARE_READ_WRITE,
	                                  QELO_SHARE_READ_ONLY};
	int type = 0;
	for (int i = 0; i < 3 && !type; i++) {
		if (HasUsersGroup(lists[i]))
			type = kTypeOfList[i];
	}
	if (!type)
		type = ShareFTypeGetFromConf(SzSLIBSzHashGetValue(pHash, "guest ok"),
		                             SzSLIBSzHashGetValue(pHash, "writeable"));
	const char *browse = SzSLIBSzHashGetValue(pHash, "browseable");
	QELOSHARE desc = {};
	desc.szName = const_cast<char *>(szSection);
	desc.szComment = const_cast<char *>(SzSLIBSzHashGetValue(pHash, "comment"));
	desc.szPath = const_cast<char *>(SzSLIBSzHashGetValue(pHash, "path"));
	desc.szInvalidUsers = lists[0].data();
	desc.szWriteList = lists[1].data();
	desc.szReadList = lists[2].data();
	desc.fType = type;
	desc.bBrowseable = browse && std::strcmp(browse, "no") == 0 ? 0 : 1;
	desc.fFtpDisable = (IsYes(SzSLIBSzHashGetValue(pHash, "ftp disable list"))
	                            ? QELO_SHARE_FTP_DISABLE_LIST
	                            : 0) |
	                   (IsYes(SzSLIBSzHashGetValue(pHash, "ftp disable modify"))
	                            ? QELO_SHARE_FTP_DISABLE_MODIFY
	                            : 0) |
	                   (IsYes(SzSLIBSzHashGetValue(pHash, "ftp disable download"))
	                            ? QELO_SHARE_FTP_DISABLE_DOWNLOAD
	                            : 0);
	PQELOSHARE share = SHAREIAlloc(&desc, kShareKeptAll);
	/* Without a path, with a bad path or name the section is no share. */
	if (!share)
		*pfMalformed = SLIBErrGet() != ERR_OUT_OF_MEMORY;
	return share;
}

} // namespace qelo

PQELOSHARE ShareAllocFromConf(const char *szSection, PSLIBSZHASH pHash) noexcept
{
	if (!szSection || !pHash)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	qelo::ShareListStores stores;
	if (!stores.Open())
		return SLIB_FAIL_NULL(ERR_OPEN_FAILED);
	bool malformed = false;
	return qelo::SHAREIAllocFromConf(szSection, pHash, stores.groups.p, stores.users.p,
	                                 &malformed);
}
