/* Renaming users inside a user list. */
#include "qelo/userlist.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "slibi/fail.h"
#include "internal/log.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "user_modify_list_config";
constexpr int kNameSize = 493;
} // namespace

int QELOUserModifyListConfig(const char *szList, char **pszResult, uint32_t *pcbResult,
                             const SLIBSZHASH *pMap) noexcept
{
	if (!szList || !pszResult || !pcbResult || !pMap)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::vector<std::string> entries;
	bool replaced = false;
	std::string_view list(szList);
	char upper[kNameSize];
	while (*szList) {
		size_t comma = list.find(',');
		std::string entry(list.substr(0, comma));
		int n = SLIBUnicodeUTF8StrUpper(entry.c_str(), upper, sizeof upper);
		if (n < 0) {
			QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed [%s]", entry.c_str());
			return -1;
		}
		const char *renamed = n < kNameSize ? SzSLIBSzHashGetValue(pMap, upper) : nullptr;
		if (renamed) {
			entry = renamed;
			replaced = true;
		}
		entries.push_back(std::move(entry));
		if (comma == std::string_view::npos)
			break;
		list.remove_prefix(comma + 1);
	}
	if (!replaced) {
		*pszResult = const_cast<char *>(szList);
		*pcbResult = static_cast<uint32_t>(std::strlen(szList) + 1);
		return 0;
	}
	/* Always a new block: what the caller's result held may be another
	 * list's text, not a buffer of its own. */
	std::string joined;
	for (const std::string &e : entries) {
		if (e.empty())
			continue;
		if (!joined.empty())
			joined += ',';
		joined += e;
	}
	auto *out = static_cast<char *>(std::malloc(joined.size() + 1));
	if (!out) {
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc() failed. qeloerr=0x%04X",
		         ERR_OUT_OF_MEMORY);
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	std::memcpy(out, joined.c_str(), joined.size() + 1);
	*pszResult = out;
	*pcbResult = static_cast<uint32_t>(joined.size() + 1);
	return 1;
}
