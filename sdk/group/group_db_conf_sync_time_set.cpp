/* Stamping and sealing the group store. */
#include "group_internal.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "internal/log.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "group_db_conf_sync_time_set";

/* The given modification time, or that of the file opened here. */
int Mtime(const time_t *given, const char *path, time_t *mtime)
{
	if (given) {
		*mtime = *given;
		return 0;
	}
	slib::StdioFile file(slib::SLIBIFopenRegular(path));
	if (!file)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	struct stat st;
	if (fstat(fileno(file.get()), &st) != 0) {
		QELO_LOG(LOG_ERR, "stat [%s] failed!! errno=%d/%m", path, errno);
		return SLIB_FAIL(qelo::CacheStatErrCode(errno));
	}
	*mtime = st.st_mtime;
	return 0;
}

} // namespace

int GroupDbConfSyncTimeSet(PQELOGROUPDB pDb, const time_t *pGroupMtime,
                           const time_t *pDescMtime) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	time_t group = 0, desc = 0;
	if (Mtime(pGroupMtime, QELO_GROUP_FILE, &group) != 0 ||
	    Mtime(pDescMtime, QELO_GROUP_DESC_FILE, &desc) != 0)
		return -1;
	const time_t mtimes[] = {group, group, desc};
	qelo::GroupCacheRef r(pDb);
	if (qelo::CacheSeal(qelo::kGroupCache, r.ref, mtimes) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbConfSyncTimeSet() failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}
