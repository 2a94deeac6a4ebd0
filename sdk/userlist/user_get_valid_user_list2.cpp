/* Cleaning a comma-separated user list against open stores. */
#include "qelo/userlist.h"

#include <string>
#include <string_view>
#include <vector>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "user_get_valid_user_list2";
} // namespace

int QELOUserGetValidUserList2(const char *szList, char **pszBuf, uint32_t *pcbBuf,
                              PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb) noexcept
{
	if (!szList || !pszBuf || !pUserDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::vector<std::string> entries;
	std::string_view list(szList);
	for (;;) {
		size_t comma = list.find(',');
		entries.emplace_back(list.substr(0, comma));
		if (comma == std::string_view::npos)
			break;
		list.remove_prefix(comma + 1);
	}
	std::vector<const char *> names;
	for (const std::string &e : entries)
		names.push_back(e.c_str());
	names.push_back(nullptr);
	return UserGetValidUserListWorker(names.data(), pszBuf, pcbBuf, pGroupDb, pUserDb);
}
