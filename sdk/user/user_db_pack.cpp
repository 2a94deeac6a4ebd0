/* A user record as its passwd line. */
#include "qelo/user.h"

#include <cstdio>
#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_pack";

const char *Text(const char *sz)
{
	return sz ? sz : "";
}

} // namespace

int QELOUserDBPack(const QELOUSER *pUser, char **ppBuf, uint32_t *pcbBuf) noexcept
{
	if (!pUser || !ppBuf || !pcbBuf || (*ppBuf && *pcbBuf == 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!pUser->szName || !*pUser->szName)
		return SLIB_FAIL(ERR_USER_RECORD);
	const char *gecos = Text(pUser->szGecos), *home = Text(pUser->szHomeDir),
	           *shell = Text(pUser->szShell);
	/* A line break would add a line of the writer's choosing to the file,
	 * a ':' in home or shell an eighth field. */
	for (const char *t : {static_cast<const char *>(pUser->szName), gecos, home, shell}) {
		if (qelo::USERIHasLineBreak(t))
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	if (std::strchr(pUser->szName, ':') || std::strchr(home, ':') || std::strchr(shell, ':'))
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	char ids[32];
	std::snprintf(ids, sizeof ids, "%d:%d", pUser->uid, pUser->gid);
	size_t need = std::strlen(pUser->szName) + 3 + std::strlen(ids) + 1 + std::strlen(gecos) +
	              1 + std::strlen(home) + 1 + std::strlen(shell) + 1;
	void *block = *ppBuf;
	if (QELOCheckAndRealloc(&block, pcbBuf, static_cast<uint32_t>(need)) != 0) {
		*ppBuf = static_cast<char *>(block);
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	*ppBuf = static_cast<char *>(block);
	int n = std::snprintf(*ppBuf, *pcbBuf, "%s:x:%s:%s:%s:%s", pUser->szName, ids, gecos, home,
	                      shell);
	return n + 1;
}
