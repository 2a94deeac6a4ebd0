/* What a user dump must keep of the account files it replaces. */
#include "user_internal.h"

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "user_dump_check";
} // namespace

namespace qelo
{

int USERIDumpKeepsAccounts(PQELOUSERDB db, const UserDumpNames &written) noexcept
{
	/* A passwd line counts as an account when the build takes it: its
	 * fields up to the uid present. */
	std::unordered_set<std::string> accounts, shadowed;
	if (CacheFileNames(QELO_USER_PASSWD, 3, &accounts) != 0 ||
	    CacheFileNames(QELO_USER_SHADOW, 1, &shadowed) != 0)
		return -1;
	for (const std::string &name : accounts) {
		const char *file = nullptr;
		if (!CacheKept(name, written.passwd, db->pRemoved, USERIUpperKey))
			file = QELO_USER_PASSWD;
		else if (shadowed.count(name) &&
		         !CacheKept(name, written.shadow, db->pRemoved, USERIUpperKey))
			file = QELO_USER_SHADOW;
		if (file) {
			QELO_LOG(LOG_ERR,
			         "account [%s] of [%s] missing from the store, dump refused.",
			         name.c_str(), file);
			return SLIB_FAIL(ERR_BAD_RECORD);
		}
	}
	return 0;
}

} // namespace qelo
