/* /etc/passwd without domain accounts, the users' homes under one folder. */
#include "updt/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "config_internal.h"
#include "qeloi/account_files_locked.h"
#include "slib/err.h"
#include "toolkit/replace.h"
#include "qelo/user.h"
#include "toolkit/paths.h"

namespace
{

/* An entry is read into this much room first, and the room is doubled for
 * a longer one up to the limit. */
constexpr size_t kEntryRoom = 4096;
constexpr size_t kEntryRoomMax = 1 << 20;

/* The account database opened for one walk. */
class PasswdWalk
{
public:
	PasswdWalk() { setpwent(); }
	~PasswdWalk() { endpwent(); }
	PasswdWalk(const PasswdWalk &) = delete;
	PasswdWalk &operator=(const PasswdWalk &) = delete;
};

/* Writes every entry of the account database to out, changed as the step
 * changes it. False when an entry could not be read or written: the copy
 * is then short and must not replace the file. */
bool CopyEntries(FILE *out)
{
	PasswdWalk walk;
	std::vector<char> room(kEntryRoom);
	std::string home;
	int entries = 0;
	for (;;) {
		struct passwd pw, *entry = nullptr;
		int rc = getpwent_r(&pw, room.data(), room.size(), &entry);
		if (rc == ERANGE && room.size() < kEntryRoomMax) {
			room.resize(room.size() * 2);
			continue;
		}
		if (rc == ENOENT || (rc == 0 && !entry)) {
			/* Not even root: the database was not read, and an empty
			 * copy is no account file. */
			if (entries == 0)
				syslog(LOG_ERR, "%s:%d no passwd entry read.", __FILE_NAME__,
				       __LINE__);
			return entries > 0;
		}
		if (rc != 0) {
			syslog(LOG_ERR, "%s:%d getpwent_r failed. errno:%d, message:%s",
			       __FILE_NAME__, __LINE__, rc, strerror(rc));
			return false;
		}
		entries++;
		if (std::strchr(entry->pw_name, '\\'))
			continue;
		if (entry->pw_uid == 1024 ||
		    (entry->pw_uid > 1025 && entry->pw_uid != updt::config::kNobodyUid)) {
			home = std::string(slib::kUserHomeRoot) + "/" + entry->pw_name;
			entry->pw_dir = home.data();
		}
		if (putpwent(entry, out) != 0) {
			syslog(LOG_ERR, "%s:%d putpwent failed. errno:%d, message:%m",
			       __FILE_NAME__, __LINE__, errno);
			return false;
		}
	}
}

/* Gives the copy the account file's mode, syncs it and renames it over
 * the file; each failure logged. */
bool Finish(slib::FileReplace &out)
{
	out.SetOwner(geteuid(), getegid());
	out.SetMode(0644);
	if (std::fflush(out.Stream()) != 0) {
		syslog(LOG_ERR, "%s:%d fflush failed. errno:%d, message:%m", __FILE_NAME__,
		       __LINE__, errno);
		return false;
	}
	if (out.Commit() == 0)
		return true;
	if (out.Failed() == slib::FileReplace::Step::kRename)
		syslog(LOG_ERR, "%s:%d rename passwd failed. errno:%d, message:%m", __FILE_NAME__,
		       __LINE__, errno);
	else
		syslog(LOG_ERR, "%s:%d fsync failed. errno:%d, message:%m", __FILE_NAME__, __LINE__,
		       errno);
	return false;
}

int Rewrite(void *)
{
	slib::FileReplace out;
	if (out.Begin(QELO_USER_PASSWD) != 0) {
		syslog(LOG_ERR, "%s:%d mkstemp passwd tmpfile failed. errno:%d, message:%m",
		       __FILE_NAME__, __LINE__, errno);
		return -1;
	}
	if (!out.Stream()) {
		syslog(LOG_ERR, "%s:%d open passwd tmpfile failed. errno:%d, message:%m",
		       __FILE_NAME__, __LINE__, errno);
		return -1;
	}
	if (!CopyEntries(out.Stream()) || !Finish(out))
		return -1;
	return 0;
}

} // namespace

int RewritePasswdUserHome(void) noexcept
{
	/* Read and replaced while no other writer of the file can run. */
	if (AccountFilesLocked(Rewrite, nullptr) == 0)
		return 0;
	if (SLIBErrGet() == ERR_LOCK_FAILED)
		syslog(LOG_ERR, "%s:%d lock of the account files failed. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());
	return -1;
}
