/* Writing the group files back from the group store. */
#include "qelo/group.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "toolkit/fail.h"
#include "toolkit/raii.h"
#include "group_internal.h"
#include "internal/err_keep.h"
#include "internal/file_sync.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_dump";

/* A fresh file under the fixed name, never a link; the process's default
 * mode, as the group files always had. */
slib::StdioFile CreateTemp(const char *path)
{
	(void) unlink(path);
	int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
	FILE *fp = fd < 0 ? nullptr : fdopen(fd, "w");
	if (fd >= 0 && !fp)
		(void) close(fd);
	if (!fp)
		QELO_LOG(LOG_ERR, "Fail to open file[%s]", path);
	return slib::StdioFile(fp);
}

int WriteGroups(PQELOGROUPDB db, FILE *group, FILE *desc)
{
	qelo::HashHolder names{SLIBSzHashAlloc(5120)}, descs{SLIBSzHashAlloc(5120)};
	if (!names.p || !descs.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (GroupDBLoadHash(db->pGRPName, &names.p) != 0 ||
	    GroupDBLoadHash(db->pGRPDesc, &descs.p) != 0)
		return -1;
	int current = 0;
	if (qelo::CacheWordGet(db->pGRPGID, qelo::kGroupCurrentGidKey, &current) != 0)
		return -1;
	std::fprintf(group, "#$%s$%d$\n", qelo::kGroupIndexName, current);
	if (QELOBDbCursorSetType(db->pGRPGID, BDB_CURSOR_FIRST) != 0)
		return -1;
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = 0;
	std::string name;
	for (bool first = true;; first = false) {
		if (QELOBDbCursorGet(db->pGRPGID, 1, &key, &cb_key, &data, &cb_data) != 0) {
			rc = SLIBErrGet() == ERR_END_OF_DATA ? 0 : -1;
			break;
		}
		if (first && QELOBDbCursorSetType(db->pGRPGID, BDB_CURSOR_NEXT) != 0) {
			rc = -1;
			break;
		}
		name.assign(static_cast<char *>(data),
		            ::strnlen(static_cast<char *>(data), cb_data));
		if (name.find('\\') != std::string::npos)
			continue;
		const char *line = SzSLIBSzHashGetValue(names.p, name.c_str());
		if (!line) {
			QELO_LOG(LOG_ERR, "SzSLIBSzHashGetValue(%s) failed", name.c_str());
			rc = SLIB_FAIL(ERR_NOT_FOUND);
			break;
		}
		std::fprintf(group, "%s\n", line);
		if (const char *d = SzSLIBSzHashGetValue(descs.p, name.c_str()))
			std::fprintf(desc, "%s\n", d);
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

/* Flushes and syncs a new file: it replaces /etc/group by a rename, and a
 * crash right after must find it whole, not empty. */
int Flush(FILE *fp)
{
	if (std::fflush(fp) == 0 && !std::ferror(fp) && fsync(fileno(fp)) == 0)
		return 0;
	int err = errno ? errno : EIO;
	QELO_LOG(LOG_ERR, "fflush() failed!! errno=%d/%m", err);
	return SLIB_FAIL(err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED);
}

int Dump(PQELOGROUPDB db)
{
	slib::StdioFile group = CreateTemp(qelo::kGroupTmp);
	if (!group)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::StdioFile desc = CreateTemp(qelo::kGroupDescTmp);
	if (!desc)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	if (WriteGroups(db, group.get(), desc.get()) != 0 || Flush(group.get()) != 0 ||
	    Flush(desc.get()) != 0)
		return -1;
	if (GROUPIRenameTempFiles() != 0) {
		QELO_LOG(LOG_ERR, "GROUPIRenameTempFiles() failed!! errno=%d/%m", errno);
		return -1;
	}
	/* The renames themselves survive a crash only with the folder synced;
	 * a failure there leaves the new files in place, so it is logged only. */
	if (qelo::SyncParentDir(QELO_GROUP_FILE) != 0)
		QELO_LOG(LOG_ERR, "fsync of the folder of [%s] failed!! errno=%d/%m",
		         QELO_GROUP_FILE, errno);
	/* The streams still name the new files: their times seal the store. */
	if (GroupDbConfSyncTimeSet(db, group.get(), desc.get()) != 0) {
		QELO_LOG(LOG_ERR, "GroupDbConfSyncTimeSet() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace

int QELOGroupDBDump(PQELOGROUPDB pDb) noexcept
{
	if (!pDb || !pDb->pGRPName || !pDb->pGRPGID || !pDb->pGRPDesc)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::GroupCacheRef r(pDb);
	if (qelo::CacheCheckDumpable(qelo::kGroupCache, r.ref) != 0)
		return -1;
	int rc = Dump(pDb);
	qelo::ErrRecord failure;
	if (GROUPIRemoveTempFiles() != 0 && rc == 0) {
		rc = -1;
		failure = qelo::ErrRecord();
	}
	if (rc != 0) {
		qelo::CacheDumpFailed(qelo::kGroupCache, r.ref, failure.code);
		failure.Restore();
	}
	return rc;
}
