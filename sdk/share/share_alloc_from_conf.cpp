/* A share record from the keys of a share section. */
#include "share_internal.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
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

/* The section's three user lists, in this order, cleaned of names that are
 * no user or group. */
constexpr const char *kLists[] = {"invalid users", "write list", "read list"};
using Lists = std::string[std::size(kLists)];

/* 0, or -1 when a list cannot be cleaned (logged). */
int CleanLists(const SLIBSZHASH *hash, PQELOGROUPDB groups, PQELOUSERDB users, Lists &lists)
{
	char *buf = nullptr;
	uint32_t cb = 0;
	for (size_t i = 0; i < std::size(kLists); i++) {
		const char *text = SzSLIBSzHashGetValue(hash, kLists[i]);
		if (!text)
			continue;
		/* A list that cannot be cleaned is never taken as empty: an
		 * empty "invalid users" would open the share to everybody. */
		if (QELOUserGetValidUserList2(text, &buf, &cb, groups, users) != 0) {
			QELO_LOG(LOG_NOTICE, "QELOUserGetValidUserList2 error. sz[%d]=[%s]",
			         static_cast<int>(i), text);
			std::free(buf);
			return -1;
		}
		lists[i] = buf ? buf : "";
	}
	std::free(buf);
	return 0;
}

/* The access of the first list naming "@users", else the one the guest and
 * writeable keys give. */
int TypeOf(const SLIBSZHASH *hash, const Lists &lists)
{
	constexpr int kTypeOfList[] = {QELO_SHARE_NO_ACCESS, QELO_SHARE_READ_WRITE,
	                               QELO_SHARE_READ_ONLY};
	static_assert(std::size(kTypeOfList) == std::size(kLists));
	for (size_t i = 0; i < std::size(kLists); i++) {
		if (HasUsersGroup(lists[i]))
			return kTypeOfList[i];
	}
	return ShareFTypeGetFromConf(SzSLIBSzHashGetValue(hash, "guest ok"),
	                             SzSLIBSzHashGetValue(hash, "writeable"));
}

/* The FTP options the section switches on. */
int FtpDisable(const SLIBSZHASH *hash)
{
	constexpr struct {
		const char *key;
		int bit;
	} kOptions[] = {
	        {"ftp disable list", QELO_SHARE_FTP_DISABLE_LIST},
	        {"ftp disable modify", QELO_SHARE_FTP_DISABLE_MODIFY},
	        {"ftp disable download", QELO_SHARE_FTP_DISABLE_DOWNLOAD},
	};
	int bits = 0;
	for (const auto &o : kOptions)
		if (IsYes(SzSLIBSzHashGetValue(hash, o.key)))
			bits |= o.bit;
	return bits;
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
	Lists lists;
	if (CleanLists(pHash, pGroupDb, pUserDb, lists) != 0)
		return nullptr;
	const char *browse = SzSLIBSzHashGetValue(pHash, "browseable");
	QELOSHARE desc = {};
	desc.szName = const_cast<char *>(szSection);
	desc.szComment = const_cast<char *>(SzSLIBSzHashGetValue(pHash, "comment"));
	desc.szPath = const_cast<char *>(SzSLIBSzHashGetValue(pHash, "path"));
	desc.szInvalidUsers = lists[0].data();
	desc.szWriteList = lists[1].data();
	desc.szReadList = lists[2].data();
	desc.fType = TypeOf(pHash, lists);
	desc.bBrowseable = browse && std::strcmp(browse, "no") == 0 ? 0 : 1;
	desc.fFtpDisable = FtpDisable(pHash);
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
