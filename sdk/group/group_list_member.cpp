#include "qelo/group.h"

#include <cstdlib>
#include <strings.h>
#include <sys/file.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "qelo/user.h"
#include "qelo/userlist.h"
#include "internal/holder.h"
#include "internal/lock_hold.h"
#include "slib/str.h"

namespace
{
constexpr char kSrc[] = "group_list_member";

/* The stored members that still name users, joined by ','. */
int ValidMembers(const char *name, slib::MallocPtr<char> *joined)
{
	PQELOGROUP group = nullptr;
	if (QELOGroupGet(name, &group) != 0)
		return -1;
	qelo::GroupHolder group_hold(group);
	/* The cleaning reads the user store, which is read under lock_pw. */
	qelo::LockHold hold;
	if (hold.Take(lock_pw | LOCK_SH | LOCK_NB, kSrc, __LINE__) != 0)
		return -1;
	char *buf = nullptr;
	uint32_t cb = 0;
	int rc = QELOUserGetValidUserList(group->ppszMember, &buf, &cb);
	joined->reset(buf);
	if (hold.Release() != 0)
		return -1;
	return rc;
}

} // namespace

int QELOGroupListMember(const char *szName, PSLIBSZLIST *ppList) noexcept
{
	if (!szName || !ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ListHolder work(PslSLIBSzListAlloc(512));
	if (!work.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	/* Every local user belongs to "users", whatever the group file says. */
	if (strcasecmp(szName, "users") == 0) {
		if (QELOUserEnum(&work.p, QELO_USER_ENUM_LOCAL) < 0)
			return -1;
	} else {
		slib::MallocPtr<char> joined;
		if (ValidMembers(szName, &joined) != 0)
			return -1;
		if (joined && SLIBStrSep(joined.get(), ",", &work.p) < 0)
			return -1;
	}
	for (int i = 0; const char *item = SzSLIBSzListGet(work.p, i); i++) {
		if (*item && SLIBSzListPush(ppList, item) < 0)
			return -1;
	}
	return 0;
}
