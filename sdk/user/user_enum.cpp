/* Listing users by kind. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <sys/file.h>

#include "slibi/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_enum";
constexpr int kAllKinds = QELO_USER_ENUM_LOCAL | QELO_USER_ENUM_DOMAIN | QELO_USER_ENUM_DOMAIN_USED;

struct Walk {
	PSLIBSZLIST *list;
	int kinds;
	int count;
};

int Offer(void *ctx, const char *key, const char *line)
{
	auto *w = static_cast<Walk *>(ctx);
	int kind = std::strchr(key, '\\') ? QELO_USER_ENUM_DOMAIN : QELO_USER_ENUM_LOCAL;
	const char *c1 = std::strchr(line, ':');
	const char *c2 = c1 ? std::strchr(c1 + 1, ':') : nullptr;
	if (!(w->kinds & kind) || !c2)
		return 0;
	std::string name(line, static_cast<size_t>(c1 - line));
	if (!qelo::USERIListed(name, std::atoi(c2 + 1)))
		return 0;
	if (SLIBSzListPush(w->list, name.c_str()) < 0)
		return -1;
	w->count++;
	return 0;
}

} // namespace

int QELOUserEnum(PSLIBSZLIST *ppList, int fType) noexcept
{
	if (!ppList || !*ppList || !(fType & kAllKinds))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	Walk w{ppList, fType, 0};
	if (fType & QELO_USER_ENUM_DOMAIN_USED) {
		w.count = QELOUserPushDUserUsed(ppList);
		if (w.count < 0)
			return -1;
	}
	return qelo::USERIWithStore(LOCK_SH | LOCK_NB, [&](PQELOUSERDB db) {
		return qelo::USERIWalkNames(db, Offer, &w) == 0 ? w.count : -1;
	});
}
