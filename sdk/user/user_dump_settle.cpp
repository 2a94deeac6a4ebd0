/* Putting the account files of a dump in place as one set: the marker that
 * makes the set complete and the settling of a set, steps 3 to 5 of the
 * sequence described at QELOUserDBDump (user_db_dump.cpp). */
#include "user_internal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/new_file.h"
#include "toolkit/raii.h"
#include "toolkit/dir_sync.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "internal/err_keep.h"
#include "internal/log.h"
#include "internal/pwd_lock.h"
#include "qeloi/writer_files.h"

namespace
{
constexpr char kSrc[] = "user_dump_settle";
constexpr int kFiles = qelo::kUserDumpFileCount;
/* The field of the account's id in each file of kUserDumpFiles (-1: none). */
constexpr int kIdField[kFiles] = {1, -1, 2, -1};

bool Exists(const std::string &path)
{
	struct stat st;
	return lstat(path.c_str(), &st) == 0;
}

std::string Tmp(const char *file)
{
	return std::string(file) + QELOI_USER_DUMP_TMP_SUFFIX;
}

/* A second name of the file the dump was made from, kept until the set
 * is settled: what the dump changed is told from it. */
std::string Was(const char *file)
{
	return Tmp(file) + QELOI_USER_DUMP_OLD_SUFFIX;
}

/* A second name of the temporary, kept until the set is settled: a file
 * of the set that went in place can be taken back from it even after
 * another program replaced the file. */
std::string Dumped(const char *file)
{
	return Tmp(file) + QELOI_USER_DUMP_NEW_SUFFIX;
}

using Id = qelo::UserDumpFileId;
using Record = qelo::UserDumpMarker;

Id IdOf(const std::string &path)
{
	struct stat st;
	if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
		return {};
	return {true, st.st_ino, static_cast<uintmax_t>(st.st_size), st.st_mtim.tv_sec,
	        st.st_mtim.tv_nsec};
}

int ReadText(const std::string &path, std::string *text)
{
	slib::UniqueFd fd(slib::SLIBIOpenRegular(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
	if (!fd)
		return -1;
	char buf[65536];
	for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) != 0;) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		text->append(buf, static_cast<size_t>(n));
	}
	return 0;
}

/* Both folders of the account files. */
int SyncFolders()
{
	if (slib::SyncParentDir(QELO_USER_SMBPASSWD) != 0 ||
	    slib::SyncParentDir(QELO_USER_PASSWD) != 0) {
		QELO_LOG(LOG_ERR, "fsync() failed!! errno=%d/%m", errno);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}

void RemoveWas()
{
	for (const char *file : qelo::kUserDumpFiles) {
		(void) unlink(Was(file).c_str());
		(void) unlink(Dumped(file).c_str());
	}
}

/* The marker goes last: without it a set is no set. */
int Forget()
{
	int rc = USERIRemoveTmpFiles();
	RemoveWas();
	if (unlink(qelo::kUserDumpMarker) != 0 && errno != ENOENT) {
		QELO_LOG(LOG_WARNING, "remove %s file failed!", qelo::kUserDumpMarker);
		return SLIB_FAIL(ERR_REMOVE_FAILED);
	}
	(void) slib::SyncParentDir(qelo::kUserDumpMarker);
	return rc;
}

/* A file of a dropped set that the set already put in place gets the file
 * it replaced back; where another program replaced it since, the set's
 * change is taken out of what that program left, line by line. r: the
 * marker's record (without one, the set's and the old file's second
 * names tell them). Named in *back, or in *left when it cannot be. */
void TakeBack(int i, const Record *r, std::string *back, std::string *left)
{
	const char *file = qelo::kUserDumpFiles[i];
	const Id now = IdOf(file), set = r ? r->tmp[i] : IdOf(Dumped(file)),
	         orig = r ? r->from[i] : IdOf(Was(file));
	if (Exists(Tmp(file)) || !set.present || now == orig)
		return;
	auto add = [file](std::string *to) { *to += std::string(to->empty() ? "" : ", ") + file; };
	if (now == set) {
		if (orig.present ? std::rename(Was(file).c_str(), file) != 0 : unlink(file) != 0) {
			QELO_LOG(LOG_ERR, "put back %s failed. errno=%d/%m", file, errno);
			add(left);
			return;
		}
		add(back);
		return;
	}
	std::string mine, before, other, merged, key;
	const bool ok = orig.present && now.present && IdOf(Dumped(file)) == set &&
	                IdOf(Was(file)) == orig && ReadText(Dumped(file), &mine) == 0 &&
	                ReadText(Was(file), &before) == 0 && ReadText(file, &other) == 0 &&
	                qelo::USERIMergeDump(mine, before, other, kIdField[i], &merged, &key) == 0;
	slib::FileReplace out;
	if (ok && out.Begin(file) == 0 && out.Write(merged) == 0 && out.Commit() == 0)
		add(back);
	else
		add(left);
}

/* A set that may not go over the files in place: the files it already
 * put in place get theirs back, its temporaries go, and what it would
 * have changed is told, file by file. */
int Drop(const char *why, const char *file, const std::string &what, const Record *r)
{
	std::string all, back, left;
	for (int i = 0; i < kFiles; i++) {
		all += std::string(i ? ", " : "") + qelo::kUserDumpFiles[i];
		TakeBack(i, r, &back, &left);
	}
	if (!back.empty())
		(void) SyncFolders();
	QELO_LOG(LOG_ERR,
	         "account change cut short not put in place (%s of %s: %s); its "
	         "change to %s is lost.",
	         why, file, what.c_str(), all.c_str());
	if (!back.empty())
		QELO_LOG(LOG_ERR, "account change cut short taken back from %s.", back.c_str());
	if (!left.empty())
		QELO_LOG(LOG_ERR,
		         "account change cut short left in %s: another program changed "
		         "it since.",
		         left.c_str());
	return Forget();
}

struct Settle {
	Record r;
	bool pending[kFiles] = {};
	std::string merged[kFiles];
	bool merge[kFiles] = {};
};

/* 0 when every temporary left can go in place, merged where another
 * program changed its file since; 1 when the set is to be dropped
 * (logged, dropped); -1. */
int Plan(Settle *s)
{
	for (int i = 0; i < kFiles; i++) {
		const char *file = qelo::kUserDumpFiles[i];
		const Id tmp = IdOf(Tmp(file));
		s->pending[i] = tmp.present;
		if (!tmp.present)
			continue;
		if (!(tmp == s->r.tmp[i]))
			return Drop("a temporary changed", file, Tmp(file), &s->r) == 0 ? 1 : -1;
		if (IdOf(file) == s->r.from[i])
			continue;
		std::string from, dumped, now, key;
		if (s->r.from[i].present &&
		    (!(IdOf(Was(file)) == s->r.from[i]) || ReadText(Was(file), &from) != 0))
			return Drop("no copy as it was", file, Was(file), &s->r) == 0 ? 1 : -1;
		if (ReadText(Tmp(file), &dumped) != 0 || ReadText(file, &now) != 0)
			return Drop("unreadable", file, "read failed", &s->r) == 0 ? 1 : -1;
		if (qelo::USERIMergeDump(from, dumped, now, kIdField[i], &s->merged[i], &key) != 0)
			return Drop("changed since by another program", file, "line of " + key,
			            &s->r) == 0
			               ? 1
			               : -1;
		s->merge[i] = true;
	}
	return 0;
}

/* The merged text over the file, with the file's owner and mode; then the
 * temporary goes. */
int PutMerged(const char *file, const std::string &text)
{
	slib::FileReplace out;
	if (out.Begin(file) != 0 || out.Write(text) != 0 || out.Commit() != 0)
		return -1;
	QELO_LOG(LOG_WARNING,
	         "account change cut short carried onto %s as another program "
	         "left it.",
	         file);
	return unlink(Tmp(file).c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int PutInPlace(const Settle &s)
{
	for (int i = 0; i < kFiles; i++) {
		const char *file = qelo::kUserDumpFiles[i];
		if (!s.pending[i] || !Exists(Tmp(file)))
			continue;
		if (s.merge[i] ? PutMerged(file, s.merged[i]) != 0
		               : std::rename(Tmp(file).c_str(), file) != 0) {
			QELO_LOG(LOG_WARNING, "rename %s file failed!", Tmp(file).c_str());
			return SLIB_FAIL(ERR_RENAME_FAILED);
		}
	}
	return 0;
}

/* The files this settling already replaced get their old ones back. */
int Undo(const Settle &s)
{
	const qelo::ErrRecord failure;
	for (int i = kFiles - 1; i >= 0; i--) {
		const char *file = qelo::kUserDumpFiles[i];
		if (!s.pending[i] || Exists(Tmp(file)))
			continue;
		if (s.r.from[i].present ? std::rename(Was(file).c_str(), file) != 0
		                        : unlink(file) != 0) {
			QELO_LOG(LOG_ERR, "put back %s failed. errno=%d/%m", file, errno);
			return -1;
		}
	}
	(void) SyncFolders();
	(void) Forget();
	failure.Restore();
	return -1;
}

} // namespace

namespace qelo
{

int USERIMarkTmpFilesComplete() noexcept
{
	Record r;
	for (int i = 0; i < kFiles; i++) {
		const char *file = kUserDumpFiles[i];
		r.tmp[i] = IdOf(Tmp(file));
		(void) unlink(Was(file).c_str());
		(void) unlink(Dumped(file).c_str());
		if (link(Tmp(file).c_str(), Dumped(file).c_str()) != 0 ||
		    (Exists(file) && link(file, Was(file).c_str()) != 0)) {
			QELO_LOG(LOG_ERR, "link %s failed. errno=%d/%m", file, errno);
			RemoveWas();
			return SLIB_FAIL(ERR_WRITE_FAILED);
		}
		r.from[i] = IdOf(Was(file));
	}
	const std::string text = USERIDumpMarkerText(r);
	if (SyncFolders() != 0) {
		RemoveWas();
		return -1;
	}
	bool made = slib::SLIBIWriteNewFile(kUserDumpMarker, text) == 0;
	if (!made || slib::SyncParentDir(kUserDumpMarker) != 0) {
		QELO_LOG(LOG_ERR, "fail to mark [%s]. errno=%d/%m", kUserDumpMarker, errno);
		if (made)
			(void) unlink(kUserDumpMarker);
		RemoveWas();
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}

int USERISettleTmpFiles(bool own) noexcept
{
	struct stat st;
	if (lstat(kUserDumpMarker, &st) != 0 || !S_ISREG(st.st_mode)) {
		RemoveWas();
		return USERIRemoveTmpFiles();
	}
	Settle s;
	std::string text;
	if (ReadText(kUserDumpMarker, &text) != 0 || !USERIDumpMarkerParse(text, &s.r)) {
		int rc = Drop("its record unreadable", kUserDumpMarker, "no record", nullptr);
		return own || rc != 0 ? SLIB_FAIL(ERR_RENAME_FAILED) : 0;
	}
	int rc = Plan(&s);
	if (rc != 0)
		return own || rc < 0 ? SLIB_FAIL(ERR_RENAME_FAILED) : 0;
	/* A change's own set is in place or undone when its call returns; a
	 * failure that persists undoes it. One cut short stays for the next
	 * try. */
	if (PutInPlace(s) != 0 && (!own || PutInPlace(s) != 0))
		return own ? Undo(s) : -1;
	/* The set is in place: what is left only tidies up, and a marker
	 * left over names no temporary for the next settling. */
	if (SyncFolders() != 0 && !own)
		return -1;
	RemoveWas();
	if (unlink(kUserDumpMarker) != 0) {
		QELO_LOG(LOG_WARNING, "remove %s file failed!", kUserDumpMarker);
		return own ? 0 : SLIB_FAIL(ERR_REMOVE_FAILED);
	}
	(void) slib::SyncParentDir(kUserDumpMarker);
	return 0;
}

int USERISettleTmpFilesLeft() noexcept
{
	bool any = Exists(kUserDumpMarker);
	for (const char *file : kUserDumpFiles)
		any = any || Exists(Tmp(file)) || Exists(Was(file));
	if (!any)
		return 0;
	/* A merge reads the files the system's tools also write: under their
	 * lock, never waited for here (a look-up may hold the families).
	 * Without it the set waits for a later call; the files can be read
	 * meanwhile only while none of the set is in place. */
	if (AccountFilesTryLock() != 0) {
		if (!Exists(kUserDumpMarker))
			return 0;
		for (const char *file : kUserDumpFiles) {
			if (!Exists(Tmp(file)))
				return SLIB_FAIL(ERR_LOCK_FAILED);
		}
		return 0;
	}
	RebuildLock lock;
	int rc = lock.Take(kUserCache) == 0 ? USERISettleTmpFiles(false) : -1;
	AccountFilesUnlock();
	return rc;
}

} // namespace qelo
