/* Restoring stored passwords of a batch of users. */
#include "qelo/user.h"

#include <cstring>
#include <string>
#include <string_view>
#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_set_passwd";

struct Batch {
	PQELOUSER const *users;
	const char *const *crypt, *const *lm, *const *nt;
	int n;

	bool Skipped(int i) const
	{
		return !users[i] || !users[i]->szName || !crypt[i] || !lm[i] || !nt[i];
	}
};

/* A text that would split or add an account line. */
bool Unsafe(const char *text)
{
	return std::strpbrk(text, ":\r\n") != nullptr;
}

std::string Join(std::initializer_list<std::string_view> fields)
{
	std::string line;
	for (std::string_view f : fields) {
		line.append(f);
		line.push_back(':');
	}
	return line;
}

enum Outcome { kChanged, kPassed, kStopped };

Outcome SetOne(PQELOUSERDB db, const Batch &b, int i, bool *begun)
{
	const char *name = b.users[i]->szName;
	char key[qelo::kUserKeySize];
	if (qelo::USERIUpperKey(name, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed [%s]", name);
		return kStopped;
	}
	std::string line;
	std::string_view f[9];
	if (qelo::CacheTextGet(db->pPWDShadow, key, &line) != 0) {
		QELO_LOG(LOG_NOTICE, "QELOBDbGet pPWDShadow [%s] failed. qeloerr=0x%04X", name,
		         SLIBErrGet());
		return kPassed;
	}
	if (qelo::USERISplit(line, f, 9) != 9)
		return kPassed;
	/* The store reads as stale to others until the dump seals it again, so
	 * a batch stopped half-way leaves the account files the truth. */
	if (!*begun) {
		qelo::UserCacheRef r(db);
		if (qelo::CacheBeginChange(qelo::kUserCache, r.ref) != 0)
			return kStopped;
		*begun = true;
	}
	std::string shadow = Join({f[0], b.crypt[i], f[2], f[3], f[4], "7", "", f[7]});
	if (qelo::CacheTextSet(db->pPWDShadow, key, shadow) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDShadow failed. qeloerr=0x%04X", SLIBErrGet());
		return kStopped;
	}
	if (qelo::CacheTextGet(db->pPWDSMB, key, &line) != 0) {
		QELO_LOG(LOG_NOTICE, "QELOBDbGet pPWDSMB [%s] failed. qeloerr=0x%04X", name,
		         SLIBErrGet());
		return kPassed;
	}
	if (qelo::USERISplit(line, f, 7) != 7)
		return kPassed;
	/* The "LCT-" field keeps its time: these are restored values. */
	std::string smb = Join({f[0], f[1], b.lm[i], b.nt[i], f[4], f[5]});
	if (qelo::CacheTextSet(db->pPWDSMB, key, smb) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDSMB failed. qeloerr=0x%04X", SLIBErrGet());
		return kStopped;
	}
	return kChanged;
}

int SetAll(PQELOUSERDB db, const Batch &b)
{
	bool begun = false;
	int changed = 0;
	for (int i = 0; i < b.n; i++) {
		if (b.Skipped(i))
			continue;
		Outcome o = SetOne(db, b, i, &begun);
		if (o == kStopped)
			return -1;
		if (o == kChanged)
			changed++;
	}
	if (changed == 0)
		return -1;
	/* USERIWithStore closes the store right after. */
	qelo::CacheSealByClosing(qelo::UserCacheRef(db).ref);
	if (QELOUserDBDump(db) != 0) {
		QELO_LOG(LOG_ERR, "QELOUserDBDump failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

int SetPasswd(const Batch &b)
{
	if (!b.users || !b.crypt || !b.lm || !b.nt || b.n < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (b.n == 0)
		return 0;
	/* Every text is checked before anything changes. */
	for (int i = 0; i < b.n; i++) {
		if (!b.Skipped(i) && (Unsafe(b.crypt[i]) || Unsafe(b.lm[i]) || Unsafe(b.nt[i])))
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	return qelo::USERIWithStore(LOCK_EX | LOCK_NB,
	                            [&](PQELOUSERDB db) { return SetAll(db, b); });
}

} // namespace

int QELOUserSetPasswd(PQELOUSER const *rgpUser, const char *const *rgszCrypt,
                      const char *const *rgszLM, const char *const *rgszNT, int n) noexcept
{
	/* The daemon hears of every attempt. */
	return qelo::USERINotifyScemd(SetPasswd({rgpUser, rgszCrypt, rgszLM, rgszNT, n}));
}
