/* Dropping repeated entries of a comma-separated user list. */
#include "share_internal.h"

#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "remove_same_users";
} // namespace

int RemoveSameUsers(char *szUserList) noexcept
{
	if (!szUserList) {
		QELO_LOG(LOG_ERR, "szUserList is NULL!!\n");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	if (!*szUserList)
		return 0;
	qelo::HashHolder seen{SLIBSzHashAlloc(1024)};
	qelo::ListHolder keys{PslSLIBSzListAlloc(1024)};
	if (!seen.p || !keys.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	std::string entry;
	for (const char *p = szUserList;; p++) {
		if (*p && *p != ',') {
			entry += *p;
			continue;
		}
		if (!entry.empty() && SLIBSzHashSetValue(&seen.p, entry.c_str(), "") < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		entry.clear();
		if (!*p)
			break;
	}
	if (SLIBSzHashEnumKey(seen.p, &keys.p) < 0)
		return -1;
	std::string out;
	for (intptr_t i = 0; i < keys.p->nItem; i++) {
		if (i)
			out += ',';
		out += keys.p->rgszItem[i];
	}
	/* Never longer than the list it came from. */
	std::memcpy(szUserList, out.c_str(), out.size() + 1);
	return 1;
}
