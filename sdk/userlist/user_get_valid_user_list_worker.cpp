/* Cleaning a user list against the stores. */
#include "qelo/userlist.h"

#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

#include "slibi/fail.h"
#include "qelo/wins.h"
#include "renames/pending_renames.h"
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

/* Upper-cases a name into upper (kNameSize bytes): the key of the stores
 * and of the repeats. 0 / -1 (logged). */
int UpperName(const std::string &name, char *upper)
{
	int n = SLIBUnicodeUTF8StrUpper(name.c_str(), upper, kNameSize);
	if (n < 0 || n >= kNameSize) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s", name.c_str());
		return n < 0 ? -1 : SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	}
	return 0;
}

/* The stores a list is cleaned against, and what is asked of the system
 * at most once per list. */
class Cleaner
{
public:
	Cleaner(PQELOGROUPDB groups, PQELOUSERDB users) : groups_(groups), users_(users) {}

	/* Whether domain entries are kept at all. The domain state is asked
	 * for once, and only by a list that names a domain entry: the query
	 * reads the settings files. */
	bool DomainOn()
	{
		if (asked_)
			return domain_on_;
		asked_ = true;
		group_stale_ = groups_ && QELOBDbDomainIsNeedToRebuild(groups_->pGRPName) == 1;
		user_stale_ = QELOBDbDomainIsNeedToRebuild(users_->pPWDName) == 1;
		char domain[1024];
		int is_domain = 0, samba_on = 0;
		(void) QELOWinsQueryDomain(domain, sizeof domain, &is_domain, &samba_on);
		domain_on_ = is_domain && samba_on;
		return domain_on_;
	}

	/* The entry name stands for, as stored ("" when it is dropped). 0; -1
	 * with ERR_BAD_RECORD for a group entry without a group store, or with
	 * the check's code when the store could not answer: only a store that
	 * says "no such name" drops an entry. */
	int Resolve(const std::string &name, const char *upper, bool is_domain_entry,
	            std::string *entry)
	{
		char stored[kNameSize];
		if (name[0] == '@') {
			if (!groups_)
				return SLIB_FAIL(ERR_BAD_RECORD);
			if (is_domain_entry && group_stale_) {
				*entry = name;
			} else if (QELOGroupDBCheckExists(groups_, upper + 1,
			                                  static_cast<int>(std::strlen(upper + 1)),
			                                  stored, sizeof stored - 1)) {
				*entry = std::string("@") + stored;
			} else if (SLIBErrGet() != ERR_NO_SUCH_GROUP) {
				return -1;
			} else if (!is_domain_entry && qelo::PendingRenamesHolds(upper)) {
				*entry = name;
			}
		} else if (is_domain_entry && user_stale_) {
			*entry = name;
		} else if (QELOUserDBCheckExists(users_, upper,
		                                 static_cast<int>(std::strlen(upper)), stored,
		                                 sizeof stored)) {
			*entry = stored;
		} else if (SLIBErrGet() != ERR_NO_SUCH_USER) {
			return -1;
		} else if (!is_domain_entry && qelo::PendingRenamesHolds(upper)) {
			/* A user or group renamed in the account files whose
			 * rename has not yet reached this list keeps its old
			 * name here, for the carrying to find it. */
			*entry = name;
		}
		return 0;
	}

private:
	PQELOGROUPDB groups_;
	PQELOUSERDB users_;
	bool asked_ = false, group_stale_ = false, user_stale_ = false, domain_on_ = false;
};

/* The kept entries joined with ',' into the caller's block (grown to fit;
 * an empty list is one NUL). 0 / -1 with the growth's code. */
int WriteList(const std::vector<std::string> &kept, size_t total, char **pszBuf, uint32_t *pcbBuf)
{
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

} // namespace

int UserGetValidUserListWorker(const char *const *ppszNames, char **pszBuf, uint32_t *pcbBuf,
                               PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb) noexcept
{
	if (!ppszNames || !pszBuf || !pcbBuf || !pUserDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	Cleaner cleaner(pGroupDb, pUserDb);
	std::vector<std::string> kept;
	std::set<std::string> seen;
	size_t total = 0;
	char upper[kNameSize];
	for (const char *const *p = ppszNames; *p; p++) {
		std::string name = Trimmed(*p);
		if (strcasecmp(name.c_str(), "nobody") == 0)
			continue;
		bool is_domain_entry = name.find('\\') != std::string::npos;
		if (is_domain_entry && !cleaner.DomainOn())
			continue;
		if (UpperName(name, upper) != 0)
			return -1;
		if (!seen.insert(upper).second)
			continue;
		std::string entry;
		if (cleaner.Resolve(name, upper, is_domain_entry, &entry) != 0)
			return -1;
		if (entry.empty())
			continue;
		total += entry.size() + 1;
		kept.push_back(std::move(entry));
	}
	return WriteList(kept, total, pszBuf, pcbBuf);
}
