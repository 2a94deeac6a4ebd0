/* Writing the group files back from the group store. */
#include "qelo/group.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/replace.h"
#include "group_internal.h"
#include "internal/err_keep.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_dump";

/* A fresh sibling under the fixed name, never a link; the process's owner
 * and default mode, as the group files always had. */
int Begin(slib::FileReplace &file, const char *path, const char *tmp)
{
	if (file.Begin(path, tmp) == 0 && file.Stream()) {
		file.SetNewFile();
		return 0;
	}
	QELO_LOG(LOG_ERR, "Fail to open file[%s]", tmp);
	return SLIB_FAIL(ERR_OPEN_FAILED);
}

int WriteGroups(PQELOGROUPDB db, FILE *group, FILE *desc, qelo::CacheWritten *written)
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
		written->Note(line, name);
		if (const char *d = SzSLIBSzHashGetValue(descs.p, name.c_str()))
			std::fprintf(desc, "%s\n", d);
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

/* Flushes and syncs a new file: it replaces /etc/group by a rename, and a
 * crash right after must find it whole, not empty. */
int Seal(slib::FileReplace &file)
{
	if (file.Seal() == 0)
		return 0;
	int err = errno;
	QELO_LOG(LOG_ERR, "fflush() failed!! errno=%d/%m", err);
	return SLIB_FAIL(slib::SLIBIWriteErr(err));
}

/* Every group of /etc/group in place (a line the build takes) is written
 * again, unless it was removed or renamed through db: a store that lost a
 * group must not take it out of the file. */
int KeepsGroups(PQELOGROUPDB db, const qelo::CacheWritten &written)
{
	std::unordered_set<std::string> groups;
	if (qelo::CacheFileNames(QELO_GROUP_FILE, 3, &groups) != 0)
		return -1;
	for (const std::string &name : groups) {
		if (!qelo::CacheKept(name, written, db->pRemoved, qelo::GROUPIUpperKey)) {
			QELO_LOG(LOG_ERR, "group [%s] missing from the store, dump refused.",
			         name.c_str());
			return SLIB_FAIL(ERR_BAD_RECORD);
		}
	}
	return 0;
}

/* 0; 1 when the files are in place but the store could not be sealed;
 * -1 with the files as they were, or the group file alone replaced when
 * the description's rename failed. *refused: the store lacks a group of
 * the file. */
int Dump(PQELOGROUPDB db, bool *refused)
{
	slib::FileReplace group, desc;
	if (Begin(group, QELO_GROUP_FILE, qelo::kGroupTmp) != 0 ||
	    Begin(desc, QELO_GROUP_DESC_FILE, qelo::kGroupDescTmp) != 0)
		return -1;
	qelo::CacheWritten written;
	if (WriteGroups(db, group.Stream(), desc.Stream(), &written) != 0)
		return -1;
	if (KeepsGroups(db, written) != 0) {
		*refused = true;
		return -1;
	}
	if (Seal(group) != 0 || Seal(desc) != 0)
		return -1;
	/* Each rename syncs the folder after it. */
	if (qelo::GROUPIRenameTempFiles(group, desc) != 0) {
		QELO_LOG(LOG_ERR, "GROUPIRenameTempFiles() failed!! errno=%d/%m", errno);
		return -1;
	}
	/* The times of the files written here seal the store, not those of
	 * whatever may stand at their names by now. */
	const time_t group_mtime = group.Sealed().st_mtime, desc_mtime = desc.Sealed().st_mtime;
	if (GroupDbConfSyncTimeSet(db, &group_mtime, &desc_mtime) != 0) {
		QELO_LOG(LOG_ERR, "GroupDbConfSyncTimeSet() failed! qeloerr=0x%04X", SLIBErrGet());
		return 1;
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
	/* The writers remove their siblings on any failure. */
	bool refused = false;
	const qelo::ErrRecord before;
	int rc = Dump(pDb, &refused);
	if (rc != 0) {
		const qelo::ErrRecord failure;
		/* An unsealed store is rebuilt at the next open: once the files
		 * are in place, the change is made. */
		qelo::CacheDumpFailed(qelo::kGroupCache, r.ref, failure.code);
		if (rc > 0) {
			before.Restore();
			return 0;
		}
		/* Rebuilt from the file at once: no look-up meets the loss. */
		if (refused && qelo::CacheRebuild(qelo::kGroupCache) != 0)
			QELO_LOG(LOG_ERR, "QELOGroupDBRebuild failed, qeloerr=0x%04X",
			         SLIBErrGet());
		failure.Restore();
	}
	return rc;
}
