/* Cleaning a user list against the stores. */
#include "qelo/userlist.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "toolkit/fail.h"
#include "qelo/wins.h"
#include "internal/log.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "user_get_valid_user_list_worker";
constexpr int kNameSize = 493;

/* Blanks around an entry are no part of any stored name. */
std::string Trimmed(const char *name)
{
	std::string_view v(name);
	while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
		v.remove_prefix(1);
	while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
		v.remove_suffix(1);
	return std::string(v);
}

} // namespace

int UserGetValidUserListWorker(const char *const *ppszNames, char **pszBuf, uint32_t *pcbBuf,
                               PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb) noexcept
{
	if (!ppszNames || !pszBuf || !pcbBuf || !pUserDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The domain state is asked for once, and only by a list that names a
	 * domain entry: the query reads the settings files. */
	bool asked = false, group_stale = false, user_stale = false, domain_on = false;
	auto ask_domain = [&] {
		if (asked)
			return;
		asked = true;
		group_stale = pGroupDb && QELOBDbDomainIsNeedToRebuild(pGroupDb->pGRPName) == 1;
		user_stale = QELOBDbDomainIsNeedToRebuild(pUserDb->pPWDName) == 1;
		char domain[1024];
		int is_domain = 0, samba_on = 0;
		(void) QELOWinsQueryDomain(domain, sizeof domain, &is_domain, &samba_on);
		domain_on = is_domain && samba_on;
	};

	std::vector<std::string> kept;
	std::set<std::string> seen;
	size_t total = 0;
	char upper[kNameSize], stored[kNameSize];
	for (const char *const *p = ppszNames; *p; p++) {
		std::string name = Trimmed(*p);
		if (strcasecmp(name.c_str(), "nobody") == 0)
			continue;
		bool is_domain_entry = name.find('\\') != std::string::npos;
		if (is_domain_entry)
			ask_domain();
		if (is_domain_entry && !domain_on)
			continue;
		int n = SLIBUnicodeUTF8StrUpper(name.c_str(), upper, sizeof upper);
		if (n < 0 || n >= kNameSize) {
			QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s", name.c_str());
			return n < 0 ? -1 : SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
		}
		if (!seen.insert(upper).second)
			continue;
		std::string entry;
		if (name[0] == '@') {
			if (!pGroupDb)
				return SLIB_FAIL(ERR_BAD_RECORD);
			if (is_domain_entry && group_stale) {
				entry = name;
			} else if (QELOGroupDBCheckExists(pGroupDb, upper + 1,
			                                  static_cast<int>(std::strlen(upper + 1)),
			                                  stored, sizeof stored - 1)) {
				entry = std::string("@") + stored;
			}
		} else if (is_domain_entry && user_stale) {
			entry = name;
		} else if (QELOUserDBCheckExists(pUserDb, upper,
		                                 static_cast<int>(std::strlen(upper)), stored,
		                                 sizeof stored)) {
			entry = stored;
		}
		if (entry.empty())
			continue;
		total += entry.size() + 1;
		kept.push_back(std::move(entry));
	}
	if (total == 0)
		total = 1;
	void *block = *pszBuf;
	if (QELOCheckAndRealloc(&block, pcbBuf, static_cast<uint32_t>(total)) != 0) {
		*pszBuf = static_cast<char *>(block);
		return -1;
	}
	char *out = static_cast<char *>(block);
	std::memset(out, 0, *pcbBuf);
	for (size_t i = 0; i < kept.size(); i++) {
		if (i)
			*out++ = ',';
		std::memcpy(out, kept[i].data(), kept[i].size());
		out += kept[i].size();
	}
	*pszBuf = static_cast<char *>(block);
	return 0;
}
