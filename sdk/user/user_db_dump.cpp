/* Writing the account files back from the user store. */
#include "qelo/user.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/replace.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "user_internal.h"
#include "qeloi/writer_files.h"

namespace
{
constexpr char kSrc[] = "user_db_dump";

/* The four files in the order they are written and sealed. */
struct Out {
	const char *live;
	bool secret; /* holds password hashes */
	bool kept;   /* keeps the owner and mode it has */
	slib::FileReplace file;
};

/* A fresh temporary file, never a link, private while it is written. Its
 * seal gives the files holding hashes the old owner and the old mode
 * without the bits of others, the users' mail addresses the old owner and
 * mode, passwd (and a file made anew) 0644 and the process's owner. */
int Begin(Out &out)
{
	const std::string tmp = std::string(out.live) + QELOI_USER_DUMP_TMP_SUFFIX;
	if (out.file.Begin(out.live, tmp.c_str()) != 0 || !out.file.Stream()) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", tmp.c_str());
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (out.kept && out.file.Replaces())
		return 0;
	if (!out.secret) {
		out.file.SetNewFile();
		out.file.SetMode(0644);
	} else {
		const bool had = out.file.Replaces();
		out.file.SetMode(had ? (out.file.Old().st_mode & 0770) | 0600 : 0600);
	}
	return 0;
}

/* Writes the line of key from tree, when there is one. 1 written, 0 none,
 * -1 failure. */
int CopyLine(PQELOBDB tree, const char *key, FILE *fp, std::string *line)
{
	if (qelo::CacheTextGet(tree, key, line) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? 0 : -1;
	line->push_back('\n');
	(void) std::fwrite(line->data(), 1, line->size(), fp);
	return 1;
}

int WriteUsers(PQELOUSERDB db, Out *outs, qelo::UserDumpNames *written)
{
	int current = 0;
	if (qelo::CacheWordGet(db->pPWDUID, qelo::kUserCurrentUidKey, &current) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbGet() failed, qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	std::fprintf(outs[2].file.Stream(), "#$%s$%d$\n%s\n", qelo::kUserUidIndexName, current,
	             qelo::kUserMiscComment);
	if (QELOBDbCursorSetType(db->pPWDUID, BDB_CURSOR_FIRST) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbCursorSetType() failed, qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	std::string name, line;
	int rc = 0;
	for (bool first = true;; first = false) {
		if (QELOBDbCursorGet(db->pPWDUID, 1, &key, &cb_key, &data, &cb_data) != 0) {
			if (first || SLIBErrGet() != ERR_END_OF_DATA) {
				QELO_LOG(LOG_ERR, "QELOBDbCursorGet() failed! qeloerr=0x%04X",
				         SLIBErrGet());
				rc = -1;
			}
			break;
		}
		if (first && QELOBDbCursorSetType(db->pPWDUID, BDB_CURSOR_NEXT) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbCursorSetType() failed. qeloerr=0x%04X",
			         SLIBErrGet());
			rc = -1;
			break;
		}
		const char *value = static_cast<char *>(data);
		name.assign(value, ::strnlen(value, cb_data));
		if (name.find('\\') != std::string::npos)
			continue;
		/* Two ids of one name: the files would hold the account twice
		 * and lose the other one. */
		if (written->passwd.keys.count(name)) {
			QELO_LOG(LOG_ERR, "account [%s] met twice in the store, dump refused.",
			         name.c_str());
			rc = SLIB_FAIL(ERR_BAD_RECORD);
			break;
		}
		/* passwd, shadow, misc, smb: a user without a passwd line is
		 * left out whole; the other lines are written when present. */
		PQELOBDB trees[] = {db->pPWDName, db->pPWDShadow, db->pPWDQeloser, db->pPWDSMB};
		for (int i = 0; i < 4 && rc == 0; i++) {
			int got = CopyLine(trees[i], name.c_str(), outs[i].file.Stream(), &line);
			if (got < 0)
				rc = -1;
			if (got > 0 && i < 2)
				(i == 0 ? written->passwd : written->shadow).Note(line, name);
			if (got == 0 && i < 2)
				QELO_LOG(LOG_ERR, "QELOBDbGet(%s) [%s] failed. qeloerr=0x%04X",
				         i == 0 ? "pUserDb->pPWDName" : "pUserDb->pPWDShadow",
				         name.c_str(), SLIBErrGet());
			if (got == 0 && i == 0)
				break;
		}
		if (rc != 0)
			break;
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

/* Flushed apart from the seal, so that a full disk is told from a failed
 * sync. */
int Seal(Out &out)
{
	FILE *fp = out.file.Stream();
	if (std::fflush(fp) != 0 || std::ferror(fp)) {
		int err = errno ? errno : EIO;
		QELO_LOG(LOG_ERR, "fflush failed!! errno=%d/%m", err);
		return SLIB_FAIL(slib::SLIBIWriteErr(err));
	}
	if (out.file.Seal() != 0) {
		int err = errno;
		QELO_LOG(LOG_ERR, "fsync() failed!! errno=%d/%m", err);
		return SLIB_FAIL(slib::SLIBIWriteErr(err));
	}
	return 0;
}

/* Steps 2 and 3 of the sequence at QELOUserDBDump. *refused: the store
 * lacks an account of the files. */
int Dump(PQELOUSERDB db, bool *refused)
{
	Out outs[] = {{QELO_USER_PASSWD, false, false, {}},
	              {QELO_USER_SHADOW, true, false, {}},
	              {QELO_USER_MISC, false, true, {}},
	              {QELO_USER_SMBPASSWD, true, false, {}}};
	for (Out &out : outs) {
		if (Begin(out) != 0)
			return -1;
	}
	qelo::UserDumpNames written;
	if (WriteUsers(db, outs, &written) != 0)
		return -1;
	/* A store that lost an account (a damaged page read as fewer records)
	 * must not take it out of the files: they are the truth. */
	if (qelo::USERIDumpKeepsAccounts(db, written) != 0) {
		*refused = true;
		return -1;
	}
	for (Out &out : outs) {
		if (Seal(out) != 0)
			return -1;
	}
	if (qelo::USERIMarkTmpFilesComplete() != 0)
		return -1;
	for (Out &out : outs)
		out.file.Keep();
	return 0;
}

/* The dump under the store's rebuild lock: no build reads the account
 * files while a set of them is half in place; a set an earlier dump left is
 * settled first. */
int DumpLocked(PQELOUSERDB pDb, const qelo::CacheRef &ref, bool *refused)
{
	qelo::RebuildLock lock;
	bool locked = lock.Take(qelo::kUserCache) == 0;
	int rc = locked && qelo::USERISettleTmpFiles(false) == 0 ? Dump(pDb, refused) : -1;
	qelo::ErrRecord failure;
	if (locked && qelo::USERISettleTmpFiles(rc == 0) != 0 && rc == 0) {
		rc = -1;
		failure = qelo::ErrRecord();
	}
	if (rc == 0 && UserDbConfSyncTimeSet(pDb) != 0) {
		/* The files are in place, the change made: an unsealed store
		 * costs only a rebuild at the next open. */
		QELO_LOG(LOG_ERR, "UserDbConfSyncTimeSet() failed! qeloerr=0x%04X", SLIBErrGet());
		qelo::CacheDumpFailed(qelo::kUserCache, ref, SLIBErrGet());
		failure.Restore();
		return 0;
	}
	if (rc != 0) {
		/* The files stay the truth: this store is left unsealed and the
		 * handle refuses further changes. */
		qelo::CacheDumpFailed(qelo::kUserCache, ref, failure.code);
		failure.Restore();
	}
	return rc;
}

} // namespace

/* The four account files change together, as one set, in this sequence:
 *
 *  1. Under the store's rebuild lock, so that no build reads the files
 *     while a set is half in place, a set that an earlier dump left is
 *     settled first (step 5).
 *  2. The four temporaries "<file>.tmp" of passwd, shadow, qelouser.conf
 *     and smbpasswd are written, each private while it is written, then
 *     flushed and sealed (owner, mode, synced) in that order.
 *  3. Both folders of the temporaries are synced, then the marker
 *     "/etc/passwd.tmp.complete" is created and synced, and its folder:
 *     from here the set is complete. A failure before the marker removes
 *     every temporary; the account files are as they were.
 *  4. The set is settled: the temporaries are renamed over their files in
 *     the order of kUserDumpFiles (smbpasswd, shadow, passwd,
 *     qelouser.conf), both folders synced, then the marker removed and its
 *     folder synced. Only then is the store stamped with the new files'
 *     times, which makes it current.
 *  5. A dump cut short at any point leaves a set that the next dump or open
 *     settles before anything reads the files (USERISettleTmpFilesLeft,
 *     under the system tools' lock and the rebuild lock): with the marker,
 *     the temporaries left are renamed into place, each merged onto its
 *     file where another program changed that since, and step 4 ends as
 *     above; a set that would meet another program's change of one of its
 *     lines, or give a name or an id to two accounts, is dropped and the
 *     files it had put in place are taken back (logged with every file);
 *     without the marker, the temporaries are removed. The account files
 *     are therefore all old or, once settled, all new.
 *
 * The marker and the settling are in user_dump_settle.cpp, the renames and
 * removals in useri_rename_tmp_files.cpp and useri_remove_tmp_files.cpp. */
int QELOUserDBDump(PQELOUSERDB pDb) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::UserCacheRef r(pDb);
	/* Only a current store, or one this handle is changing, may replace
	 * the account files: a stale one would undo newer changes. */
	if (qelo::CacheCheckDumpable(qelo::kUserCache, r.ref) != 0)
		return -1;
	bool refused = false;
	int rc = DumpLocked(pDb, r.ref, &refused);
	if (refused) {
		/* Rebuilt from the files at once: no look-up meets the loss. */
		const qelo::ErrRecord failure;
		if (qelo::CacheRebuild(qelo::kUserCache) != 0)
			QELO_LOG(LOG_ERR, "QELOUserDBRebuild failed, qeloerr=0x%04X", SLIBErrGet());
		failure.Restore();
	}
	return rc;
}
