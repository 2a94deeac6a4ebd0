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
#include "toolkit/raii.h"

using updt::config::kPasswdFile;

namespace
{

constexpr char kHomes[] = "/var/services/homes";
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
		if (entry->pw_uid == 1024 || entry->pw_uid > 1025) {
			home = std::string(kHomes) + "/" + entry->pw_name;
			entry->pw_dir = home.data();
		}
		if (putpwent(entry, out) != 0) {
			syslog(LOG_ERR, "%s:%d putpwent failed. errno:%d, message:%m",
			       __FILE_NAME__, __LINE__, errno);
			return false;
		}
	}
}

/* Flushes, syncs, gives the copy the mode of the account file and closes
 * it (consumed in every case). */
bool Finish(FILE *fp)
{
	slib::StdioFile out(fp);
	if (std::fflush(out.get()) != 0) {
		syslog(LOG_ERR, "%s:%d fflush failed. errno:%d, message:%m", __FILE_NAME__,
		       __LINE__, errno);
		return false;
	}
	if (fsync(fileno(out.get())) != 0) {
		syslog(LOG_ERR, "%s:%d fsync failed. errno:%d, message:%m", __FILE_NAME__, __LINE__,
		       errno);
		return false;
	}
	if (fchmod(fileno(out.get()), 0644) != 0) {
		syslog(LOG_ERR, "%s:%d fchmod failed. errno:%d, message:%m", __FILE_NAME__,
		       __LINE__, errno);
		return false;
	}
	if (std::fclose(out.release()) != 0) {
		syslog(LOG_ERR, "%s:%d fclose failed. errno:%d, message:%m", __FILE_NAME__,
		       __LINE__, errno);
		return false;
	}
	return true;
}

} // namespace

int RewritePasswdUserHome(void) noexcept
{
	char tmp[128];
	(void) snprintf(tmp, sizeof(tmp), "%s.XXXXXX", kPasswdFile);
	int fd = mkstemp(tmp);
	if (fd < 0) {
		syslog(LOG_ERR, "%s:%d mkstemp passwd tmpfile failed. errno:%d, message:%m",
		       __FILE_NAME__, __LINE__, errno);
		return -1;
	}
	FILE *out = fdopen(fd, "w");
	if (!out) {
		syslog(LOG_ERR, "%s:%d open passwd tmpfile failed. errno:%d, message:%m",
		       __FILE_NAME__, __LINE__, errno);
		(void) close(fd);
		(void) unlink(tmp);
		return -1;
	}
	bool copied = CopyEntries(out);
	if (!Finish(out) || !copied) {
		(void) unlink(tmp);
		return -1;
	}
	if (rename(tmp, kPasswdFile) != 0) {
		syslog(LOG_ERR, "%s:%d rename passwd failed. errno:%d, message:%m", __FILE_NAME__,
		       __LINE__, errno);
		(void) unlink(tmp);
		return -1;
	}
	return 0;
}
