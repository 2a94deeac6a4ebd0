/* A C-library group entry as a group line. */
#include "qelo/group.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>

#include "slibi/fail.h"
#include "qelo/userlist.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_pack_from_unix";

/* A line break or ':' would add a line or a field to "/etc/group". */
bool Unsafe(const char *text)
{
	return std::strpbrk(text, "\r\n:") != nullptr;
}

} // namespace

int QELOGroupDBPackFromUnix(struct group *pGrp, char **ppBuf, uint32_t *pcbBuf) noexcept
{
	if (!pGrp || !ppBuf || !pcbBuf || (*ppBuf && *pcbBuf == 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (!pGrp->gr_name || !*pGrp->gr_name)
		return SLIB_FAIL(ERR_GROUP_RECORD);
	pGrp->gr_passwd = const_cast<char *>("x");
	static const char *const kNone[] = {nullptr};
	const char *const *members = pGrp->gr_mem ? pGrp->gr_mem : kNone;
	bool unsafe = Unsafe(pGrp->gr_name);
	for (const char *const *m = members; *m && !unsafe; m++)
		unsafe = Unsafe(*m);
	if (unsafe)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	char *valid = nullptr;
	uint32_t cb_valid = 0;
	if (QELOUserGetValidUserList(members, &valid, &cb_valid) != 0) {
		QELO_LOG(LOG_ERR, "QELOUserGetValidUserList() failed! qeloerr=0x%04X",
		         SLIBErrGet());
		std::free(valid);
		return -1;
	}
	char id[32];
	std::snprintf(id, sizeof id, "%d", static_cast<int>(pGrp->gr_gid));
	size_t need = std::strlen(pGrp->gr_name) + 3 + std::strlen(id) + 2 + std::strlen(valid) + 1;
	void *block = *ppBuf;
	if (QELOCheckAndRealloc(&block, pcbBuf, static_cast<uint32_t>(need)) != 0) {
		*ppBuf = static_cast<char *>(block);
		std::free(valid);
		return -1;
	}
	*ppBuf = static_cast<char *>(block);
	int n = std::snprintf(*ppBuf, *pcbBuf, "%s:%s:%s:%s", pGrp->gr_name, pGrp->gr_passwd, id,
	                      valid);
	std::free(valid);
	return n + 1;
}
