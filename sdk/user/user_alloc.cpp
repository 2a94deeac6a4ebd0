/* Filling a user record. */
#include "qelo/user.h"

#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "user_alloc";

bool Inside(const void *text, const QELOUSER *user)
{
	auto p = reinterpret_cast<uintptr_t>(text), start = reinterpret_cast<uintptr_t>(user);
	return text && p >= start && p <= start + static_cast<uint32_t>(user->cbAlloc);
}

} // namespace

int QELOUserAlloc(PQELOUSER *ppUser, const char *szName, const char *szPasswd, int uid, int gid,
                  const char *szGecos, const char *szHomeDir, const char *szShell, int expire,
                  int bNoPasswdChange, const char *szMail, int privilege) noexcept
{
	if (!ppUser || !szName || !*szName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *texts[] = {szName, szPasswd, szGecos, szHomeDir, szShell, szMail};
	/* The block may move: a text inside it would be read after its release. */
	if (*ppUser) {
		for (const char *t : texts) {
			if (Inside(t, *ppUser))
				return SLIB_FAIL(ERR_BAD_PARAMETER);
		}
	}
	size_t need = sizeof(QELOUSER);
	for (const char *t : texts) {
		if (t)
			need += std::strlen(t) + 1;
	}
	if (need > INT32_MAX)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	void *block = *ppUser;
	uint32_t cap = *ppUser ? static_cast<uint32_t>((*ppUser)->cbAlloc) : 0;
	if (QELOCheckAndRealloc(&block, &cap, static_cast<uint32_t>(need)) != 0) {
		*ppUser = static_cast<PQELOUSER>(block);
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	auto *user = static_cast<PQELOUSER>(block);
	char *base = static_cast<char *>(block);
	/* A missing text reads as the empty text at the end of the used part. */
	char *empty = base + need - 1;
	*empty = '\0';
	char *out = base + sizeof(QELOUSER);
	char **fields[] = {&user->szName,    &user->szPasswd, &user->szGecos,
	                   &user->szHomeDir, &user->szShell,  &user->szMail};
	for (int i = 0; i < 6; i++) {
		if (!texts[i]) {
			*fields[i] = empty;
			continue;
		}
		size_t n = std::strlen(texts[i]) + 1;
		std::memcpy(out, texts[i], n);
		*fields[i] = out;
		out += n;
	}
	user->type = std::strchr(szName, '\\') ? QELO_USER_TYPE_DOMAIN : QELO_USER_TYPE_LOCAL;
	user->uid = uid;
	user->gid = gid;
	user->expire = expire;
	user->bNoPasswdChange = bNoPasswdChange;
	user->privilege = privilege;
	user->cbAlloc = static_cast<int>(cap);
	*ppUser = user;
	return 0;
}
