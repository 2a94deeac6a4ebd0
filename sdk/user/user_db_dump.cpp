/* Writing the account files back from the user store. */
#include "qelo/user.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/fail.h"
#include "toolkit/raii.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_dump";

/* The four files in the order they are written, flushed and synced. */
struct Out {
	const char *live;
	bool secret; /* holds password hashes */
	std::string tmp;
	slib::StdioFile fp;
};

/* A fresh temporary file, never a link: 0600 from its creation; the final
 * mode (the old one without the bits of others, for the files holding
 * hashes) and owner are set before anything is written. */
int CreateTemp(Out &out)
{
	out.tmp = std::string(out.live) + ".tmp";
	(void) unlink(out.tmp.c_str());
	slib::UniqueFd fd(
	        open(out.tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
	struct stat st;
	bool had = stat(out.live, &st) == 0;
	mode_t mode = out.secret ? (had ? (st.st_mode & 0770) | 0600 : 0600) : 0644;
	if (!fd || fchmod(fd.get(), mode) != 0 ||
	    (out.secret && had && fchown(fd.get(), st.st_uid, st.st_gid) != 0)) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", out.tmp.c_str());
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	out.fp.reset(fdopen(fd.get(), "w"));
	if (!out.fp) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", out.tmp.c_str());
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	(void) fd.release();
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

int WriteUsers(PQELOUSERDB db, Out *outs)
{
	int current = 0;
	if (qelo::CacheWordGet(db->pPWDUID, qelo::kUserCurrentUidKey, &current) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbGet() failed, qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	std::fprintf(outs[2].fp.get(), "#$%s$%d$\n%s\n", qelo::kUserUidIndexName, current,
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
		/* passwd, shadow, misc, smb: a user without a passwd line is
		 * left out whole; the other lines are written when present. */
		PQELOBDB trees[] = {db->pPWDName, db->pPWDShadow, db->pPWDQeloser, db->pPWDSMB};
		for (int i = 0; i < 4 && rc == 0; i++) {
			int got = CopyLine(trees[i], name.c_str(), outs[i].fp.get(), &line);
			if (got < 0)
				rc = -1;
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

int Finish(Out *outs)
{
	for (int i = 0; i < 4; i++) {
		FILE *fp = outs[i].fp.get();
		if (std::fflush(fp) != 0 || std::ferror(fp)) {
			int err = errno ? errno : EIO;
			QELO_LOG(LOG_ERR, "fflush failed!! errno=%d/%m", err);
			return SLIB_FAIL(err == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED);
		}
		if (fsync(fileno(fp)) != 0) {
			QELO_LOG(LOG_ERR, "fsync() failed!! errno=%d/%m", errno);
			return SLIB_FAIL(errno == ENOSPC ? ERR_NO_SPACE : ERR_WRITE_FAILED);
		}
	}
	for (int i = 0; i < 4; i++) {
		if (std::fclose(outs[i].fp.release()) != 0) {
			QELO_LOG(LOG_ERR, "fclose failed!! errno=%d/%m", errno);
			return SLIB_FAIL(ERR_WRITE_FAILED);
		}
	}
	return 0;
}

int Dump(PQELOUSERDB db)
{
	Out outs[] = {{QELO_USER_PASSWD, false, {}, {}},
	              {QELO_USER_SHADOW, true, {}, {}},
	              {QELO_USER_MISC, false, {}, {}},
	              {QELO_USER_SMBPASSWD, true, {}, {}}};
	for (Out &out : outs) {
		if (CreateTemp(out) != 0)
			return -1;
	}
	if (WriteUsers(db, outs) != 0 || Finish(outs) != 0)
		return -1;
	return qelo::USERIMarkTmpFilesComplete();
}

} // namespace

int QELOUserDBDump(PQELOUSERDB pDb) noexcept
{
	if (!pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::UserCacheRef r(pDb);
	/* Only a current store, or one this handle is changing, may replace
	 * the account files: a stale one would undo newer changes. */
	if (qelo::CacheCheckDumpable(qelo::kUserCache, r.ref) != 0)
		return -1;
	/* No build reads the account files while a set of them is half in
	 * place; a set an earlier dump left is settled first. */
	qelo::RebuildLock lock;
	bool locked = lock.Take(qelo::kUserCache) == 0;
	int rc = locked && qelo::USERISettleTmpFiles() == 0 ? Dump(pDb) : -1;
	qelo::ErrRecord failure;
	if (locked && qelo::USERISettleTmpFiles() != 0 && rc == 0) {
		rc = -1;
		failure = qelo::ErrRecord();
	}
	if (rc == 0 && UserDbConfSyncTimeSet(pDb) != 0) {
		QELO_LOG(LOG_ERR, "UserDbConfSyncTimeSet() failed! qeloerr=0x%04X", SLIBErrGet());
		rc = -1;
		failure = qelo::ErrRecord();
	}
	if (rc != 0) {
		/* The files stay the truth: this store is left unsealed and the
		 * handle refuses further changes. */
		qelo::CacheDumpFailed(qelo::kUserCache, r.ref, failure.code);
		failure.Restore();
	}
	return rc;
}
