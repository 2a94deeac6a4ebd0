/* Stamping and sealing the group store. */
#include "group_internal.h"

#include <cerrno>
#include <sys/stat.h>

#include "toolkit/fail.h"
#include "toolkit/raii.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_conf_sync_time_set";

/* The modification time of the open stream, or of the file opened here. */
int Mtime(FILE *given, const char *path, time_t *mtime)
{
	slib::StdioFile own;
	if (!given) {
		own.reset(std::fopen(path, "re"));
		if (!own)
			return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	struct stat st;
	if (fstat(fileno(given ? given : own.get()), &st) != 0) {
		QELO_LOG(LOG_ERR, "stat [%s] failed!! errno=%d/%m", path, errno);
		return SLIB_FAIL(qelo::CacheStatErrCode(errno));
	}
	*mtime = st.st_mtime;
	return 0;
}

} // namespace

int GroupDbConfSyncTimeSet(PQELOGROUPDB pDb, FILE *fpGroup, FILE *fpDesc) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	time_t group = 0, desc = 0;
	if (Mtime(fpGroup, QELO_GROUP_FILE, &group) != 0 ||
	    Mtime(fpDesc, QELO_GROUP_DESC_FILE, &desc) != 0)
		return -1;
	const time_t mtimes[] = {group, group, desc};
	qelo::GroupCacheRef r(pDb);
	if (qelo::CacheSeal(qelo::kGroupCache, r.ref, mtimes) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbConfSyncTimeSet() failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}
