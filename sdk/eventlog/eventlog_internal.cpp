/* Building records and opening, appending to and shrinking ring files. */
#include "eventlog_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "internal/log.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "slib/file.h"
#include "qelo/user.h"
#include "toolkit/single_file.h"

namespace qelo
{

namespace
{

constexpr char kSrc[] = "eventlog_internal";
constexpr int kTries = 11; /* the first try and ten more, a second apart */

using slib::SLIBILog;
using slib::UniqueFd;

constinit char g_szLogUser[256] = {};

/* The name of the user with id uid from the account file; -1 when there is
 * none. The one place that asks for a user by id. */
int UserNameByUid(uid_t uid, char *szBuf, size_t cbBuf)
{
	slib::StdioFile fp(slib::SLIBIFopenRegular(QELO_USER_PASSWD));
	if (!fp)
		return -1;
	struct passwd pw, *found;
	char line[1024];
	while (fgetpwent_r(fp.get(), &pw, line, sizeof line, &found) == 0) {
		if (pw.pw_uid == uid) {
			std::snprintf(szBuf, cbBuf, "%s", pw.pw_name);
			return 0;
		}
	}
	return -1;
}

/* $USERNAME, else the effective user's name; "root" acts as "admin". */
const char *LogUserNameGet()
{
	std::memset(g_szLogUser, 0, sizeof g_szLogUser);
	if (const char *env = std::getenv("USERNAME"))
		std::snprintf(g_szLogUser, sizeof g_szLogUser, "%s", env);
	else if (UserNameByUid(geteuid(), g_szLogUser, sizeof g_szLogUser) != 0)
		g_szLogUser[0] = '\0';
	if (std::strcmp(g_szLogUser, "root") == 0)
		std::snprintf(g_szLogUser, sizeof g_szLogUser, "admin");
	return g_szLogUser;
}

/* A symbolic link (ELOOP under O_NOFOLLOW) stays one: no retry. */
int OpenRetry(const char *path, int flags)
{
	for (int i = 0;; i++) {
		int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0600);
		if (fd >= 0 || errno == ELOOP || i + 1 == kTries)
			return fd;
		sleep(1);
	}
}

/* The log is rewritten in place as a ring: a link planted under its name,
 * symbolic or hard, would have another file rewritten. */
int OpenLogFile(const char *path)
{
	UniqueFd fd(OpenRetry(path, O_RDWR | O_CREAT | O_NOFOLLOW));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 || st.st_nlink > 1)
		return -1;
	return fd.release();
}

/* The lock only keeps writers apart; after ten refusals the writer goes
 * on without it. */
bool LockRetry(int fd)
{
	for (int i = 0;; i++) {
		if (flock(fd, LOCK_EX | LOCK_NB) == 0)
			return true;
		if (i + 1 == kTries)
			return false;
		sleep(1);
	}
}

} // namespace

uint32_t LogRecordBuild(unsigned char **ppRec, int level, uint32_t event_id, const char *texts[4])
{
	const char *parts[6] = {program_invocation_short_name,
	                        LogUserNameGet(),
	                        texts[0],
	                        texts[1],
	                        texts[2],
	                        texts[3]};
	size_t lens[6], total = kLogRecordMin;
	for (int i = 0; i < 6; i++) {
		lens[i] = parts[i] ? std::strlen(parts[i]) : 0;
		total += lens[i];
	}
	/* The record's length is a 16-bit word: longer texts cannot be stored. */
	if (total > kLogRecordMax) {
		(void) SLIB_FAIL(ERR_BAD_RECORD);
		return 0;
	}
	auto *rec = static_cast<unsigned char *>(std::calloc(1, total));
	if (!rec) {
		(void) SLIB_FAIL(ERR_OUT_OF_MEMORY);
		return 0;
	}
	slib::StoreLE16(rec, static_cast<uint32_t>(total));
	slib::StoreLE16(rec + 2, static_cast<uint32_t>(level));
	slib::StoreLE32(rec + 4, static_cast<uint32_t>(std::time(nullptr)));
	slib::StoreLE16(rec + 8, static_cast<uint32_t>(lens[0]));
	slib::StoreLE16(rec + 10, static_cast<uint32_t>(lens[1]));
	slib::StoreLE32(rec + 12, event_id);
	for (int i = 0; i < 4; i++)
		slib::StoreLE16(rec + 16 + 2 * i, static_cast<uint32_t>(lens[2 + i]));
	unsigned char *p = rec + kLogRecordMin;
	for (int i = 0; i < 6; i++) {
		if (lens[i])
			std::memcpy(p, parts[i], lens[i]);
		p += lens[i];
	}
	*ppRec = rec;
	return static_cast<uint32_t>(total);
}

int LogRecordWrite(const char *path, const unsigned char *rec, uint32_t n)
{
	UniqueFd fd(OpenLogFile(path));
	if (!fd) {
		slib::SLIBILog(LOG_ERR, "logfile %s open error while writing!", path);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	bool locked = LockRetry(fd.get());
	int r = LogRingAppend(fd.get(), path, rec, n, g_iLogSizeLimit);
	if (r == 0)
		(void) fchmod(fd.get(), 0600);
	if (locked)
		(void) flock(fd.get(), LOCK_UN);
	return r;
}

namespace
{

/* The process id in name when it is a shrink's temporary file of the log
 * base, "<base><pid>-<count>"; 0 otherwise. */
pid_t ShrinkTmpPid(std::string_view name, std::string_view base)
{
	if (name.size() <= base.size() || name.substr(0, base.size()) != base)
		return 0;
	name.remove_prefix(base.size());
	size_t dash = name.find('-');
	auto digits = [](std::string_view v) {
		return !v.empty() && v.size() < 10 &&
		       v.find_first_not_of("0123456789") == std::string_view::npos;
	};
	if (dash == std::string_view::npos || !digits(name.substr(0, dash)) ||
	    !digits(name.substr(dash + 1)))
		return 0;
	return pid_t(std::atoi(std::string(name.substr(0, dash)).c_str()));
}

/* A shrink killed before its rename leaves its temporary file, named after
 * its process, for good: those of processes that are gone are removed, a
 * live shrink's never. */
void RemoveGoneShrinks(const char *path)
{
	const char *slash = std::strrchr(path, '/');
	if (!slash)
		return;
	std::string folder(path, size_t(slash - path) + 1);
	DIR *dir = opendir(folder.c_str());
	if (!dir)
		return;
	const pid_t self = getpid();
	while (const dirent *e = readdir(dir)) {
		pid_t pid = ShrinkTmpPid(e->d_name, slash + 1);
		if (pid > 0 && pid != self && kill(pid, 0) != 0 && errno == ESRCH)
			(void) unlinkat(dirfd(dir), e->d_name, 0);
	}
	(void) closedir(dir);
}

} // namespace

int LogTrimToSize(int64_t drop, const char *path)
{
	struct stat st;
	if (stat(path, &st) != 0)
		return SLIB_FAIL(ERR_NO_SUCH_FILE);
	UniqueFd in(OpenRetry(path, O_RDONLY));
	if (!in)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	char tmp[4096];
	if (SLIBFileTmpNameMake(path, tmp, sizeof tmp) != 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The name is this process's own: a file under it was left by a killed
	 * shrink of an earlier process with the same id, and goes first. */
	RemoveGoneShrinks(path);
	slib::FileReplace out;
	if (out.Begin(path, tmp) != 0)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	out.SetOwner(geteuid(), getegid());
	out.SetMode(0600);
	if (LogRingCopyTrimmed(in.get(), out.Fd(), drop, path) != 0)
		return -1;
	in.reset();
	if (out.Commit() != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}

} // namespace qelo
