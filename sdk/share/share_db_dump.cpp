/* Writing the settings file back from the share store. */
#include "qelo/share.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/replace.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_dump";

int WriteFailed(int err)
{
	return SLIB_FAIL(slib::SLIBIWriteErr(err));
}

/* printf into the stream, its failure recorded. */
__attribute__((format(printf, 2, 3))) int Put(FILE *fp, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	int n = std::vfprintf(fp, format, ap);
	va_end(ap);
	return n >= 0 ? 0 : WriteFailed(errno);
}

int ReservedSectionDump(FILE *fp, const void *data, uint32_t cb)
{
	PSLIBSZLIST list = QELOListDBUnpack(data, static_cast<int>(cb));
	if (!list) {
		QELO_LOG(LOG_ERR, "errno=%d QELOListDBUnpack() failed!!", SLIBErrGet());
		return -1;
	}
	int rc = list->nItem > 0 ? Put(fp, "[%s]\n", list->rgszItem[0]) : 0;
	for (intptr_t i = 1; rc == 0 && i < list->nItem; i++)
		rc = Put(fp, "\t%s\n", list->rgszItem[i]);
	SLIBSzListFree(list);
	return rc;
}

const char *Sep(const char *list)
{
	return *list ? "," : "";
}

const char *YesNo(bool yes)
{
	return yes ? "yes" : "no";
}

int GeneralSectionDump(FILE *fp, const void *data, uint32_t cb, PQELOSHARE *share)
{
	if (QELOShareDBUnPack(data, cb, share) != 0) {
		QELO_LOG(LOG_ERR, "QELOShareDBUnPack() failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	const QELOSHARE *s = *share;
	std::string both = s->szReadList;
	if (*s->szWriteList)
		both += std::string(both.empty() ? "" : ",") + s->szWriteList;
	if (RemoveSameUsers(both.data()) < 0) {
		QELO_LOG(LOG_ERR, "RemoveSameUsers() failed! qeloerr=0x%04X, szUserList=[%s]",
		         SLIBErrGet(), both.c_str());
		return -1;
	}
	both.resize(std::strlen(both.c_str()));
	char guest[32], write[32];
	if (ShareFTypeSetToConf(s->fType, guest, write, sizeof guest, sizeof write) != 0) {
		QELO_LOG(LOG_ERR,
		         "ShareFTypeSetToConf() failed! qeloerror=0x%04X, session[%s], fType=%d",
		         SLIBErrGet(), s->szName, s->fType);
		return -1;
	}
	int ftp = s->fFtpDisable;
	if (Put(fp, "[%s]\n", s->szName) != 0 ||
	    Put(fp, "\tinvalid users=nobody,%s%snobody\n", s->szInvalidUsers,
	        Sep(s->szInvalidUsers)) != 0 ||
	    Put(fp, "\tvalid users=nobody,%s%snobody\n", both.c_str(), Sep(both.c_str())) != 0 ||
	    Put(fp, "\tcomment=\"%s\"\n", s->szComment) != 0 ||
	    Put(fp, "\tpath=%s\n", s->szPath) != 0 || Put(fp, "\tguest ok=%s\n", guest) != 0 ||
	    Put(fp, "\tbrowseable=%s\n", YesNo(s->bBrowseable != 0)) != 0 ||
	    Put(fp, "\tftp disable list=%s\n", YesNo(ftp & QELO_SHARE_FTP_DISABLE_LIST)) != 0 ||
	    Put(fp, "\tftp disable modify=%s\n", YesNo(ftp & QELO_SHARE_FTP_DISABLE_MODIFY)) != 0 ||
	    Put(fp, "\tftp disable download=%s\n", YesNo(ftp & QELO_SHARE_FTP_DISABLE_DOWNLOAD)) !=
	            0 ||
	    Put(fp, "\tread list=nobody,%s%snobody\n", s->szReadList, Sep(s->szReadList)) != 0 ||
	    Put(fp, "\twrite list=nobody,%s%snobody\n", s->szWriteList, Sep(s->szWriteList)) != 0 ||
	    Put(fp, "\twriteable=%s\n", write) != 0)
		return -1;
	return 0;
}

/* Every record in key order: the reserved sections ('#' keys sort first),
 * then the shares. */
int WriteSections(PQELOBDB tree, FILE *fp)
{
	if (QELOBDbCursorSetType(tree, BDB_CURSOR_FIRST) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbCursorSetType() failed, qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	PQELOSHARE share = nullptr;
	int rc = 0;
	for (bool first = true;; first = false) {
		if (QELOBDbCursorGet(tree, 0, &key, &cb_key, &data, &cb_data) != 0) {
			rc = SLIBErrGet() == ERR_END_OF_DATA ? 0 : -1;
			break;
		}
		if (first && QELOBDbCursorSetType(tree, BDB_CURSOR_NEXT) != 0) {
			rc = -1;
			break;
		}
		std::string k(static_cast<char *>(key),
		              ::strnlen(static_cast<char *>(key), cb_key));
		if (k.empty()) {
			QELO_LOG(LOG_WARNING, "QELOBDbCursorGet() get a NULL key!");
			continue;
		}
		if (k[0] == '#') {
			if (QELOShareSectionTypeGet(k.c_str() + 1) != 1)
				continue;
			if (ReservedSectionDump(fp, data, cb_data) != 0) {
				QELO_LOG(LOG_ERR,
				         "ReservedSectionDump() failed! key=%s, qeloerr=0x%04X",
				         k.c_str(), SLIBErrGet());
				rc = -1;
				break;
			}
		} else if (GeneralSectionDump(fp, data, cb_data, &share) != 0) {
			QELO_LOG(LOG_ERR, "GeneralSectionDump() failed!! key=%s, qeloerr=0x%04X",
			         k.c_str(), SLIBErrGet());
			rc = -1;
			break;
		}
	}
	QELOShareFree(share);
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

/* The new file, flushed, with its modification time in *mtime (syncing
 * and renaming leave the time as it is). 0 / -1. */
int Flush(FILE *fp, time_t *mtime)
{
	struct stat st;
	if (std::fflush(fp) != 0 || std::ferror(fp)) {
		int err = errno ? errno : EIO;
		QELO_LOG(LOG_ERR, "fflush failed!! errno=%d/%m", err);
		return WriteFailed(err);
	}
	if (fstat(fileno(fp), &st) != 0)
		return WriteFailed(errno);
	*mtime = st.st_mtime;
	return 0;
}

/* 0; 1 when the file is in place but the store could not be sealed; -1
 * with the file as it was. */
int Dump(PQELOSHAREDB db)
{
	/* Under the fixed name, never through a link; a new file's owner and
	 * mode, as the settings file always had. */
	slib::FileReplace out;
	if (out.Begin(QELO_SHARE_CONF, QELO_SHARE_CONF_TMP) != 0 || !out.Stream()) {
		QELO_LOG(LOG_ERR, "Fail to open file[%s]", QELO_SHARE_CONF_TMP);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	time_t mtime = 0;
	if (WriteSections(db->pDb, out.Stream()) != 0 || Flush(out.Stream(), &mtime) != 0)
		return -1;
	if (out.Commit() != 0) {
		int err = errno;
		if (out.Failed() != slib::FileReplace::Step::kRename) {
			QELO_LOG(LOG_ERR, "fsync [%s] failed!! errno=%d/%m", QELO_SHARE_CONF_TMP,
			         err);
			return WriteFailed(err);
		}
		QELO_LOG(LOG_ERR, "rename(%s, %s) failed, errno=%d/%m", QELO_SHARE_CONF_TMP,
		         QELO_SHARE_CONF, err);
		return SLIB_FAIL(ERR_RENAME_FAILED);
	}
	/* The new file's time seals the store. */
	qelo::ShareCacheRef r(db);
	if (qelo::CacheSeal(qelo::kShareCache, r.ref, &mtime) != 0) {
		QELO_LOG(LOG_ERR, "ShareDbConfSyncTimeSet() failed! qeloerr=0x%04X", SLIBErrGet());
		return 1;
	}
	return 0;
}

} // namespace

int QELOShareDBDump(PQELOSHAREDB pDb) noexcept
{
	if (!pDb || !pDb->pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ShareCacheRef r(pDb);
	if (qelo::CacheCheckDumpable(qelo::kShareCache, r.ref) != 0)
		return -1;
	/* The writer removes its sibling on any failure. */
	const qelo::ErrRecord before;
	int rc = Dump(pDb);
	if (rc != 0) {
		const qelo::ErrRecord failure;
		/* An unsealed store is rebuilt at the next open: once the file is
		 * in place, the change is made. */
		qelo::CacheDumpFailed(qelo::kShareCache, r.ref, failure.code);
		failure.Restore();
		if (rc > 0)
			before.Restore();
	}
	return rc > 0 ? 0 : rc;
}
