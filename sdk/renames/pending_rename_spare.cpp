/* The name a cycle of renames steps aside through. The system's own
 * account tools take almost any name when told to, so no character makes
 * a name safe: the spare is one that nothing on the appliance holds. */
#include "renames/pending_renames.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/single_file.h"
#include "qeloi/writer_files.h"

namespace qelo
{
namespace
{
constexpr char kSrc[] = "pending_rename_spare";

/* The files whose text may name a user: the accounts as they were before
 * the batch, the member lists, the share lists and the chroot list. */
constexpr const char *kNamingFiles[] = {QELO_USER_PASSWD, QELO_GROUP_FILE, QELO_SHARE_CONF,
                                        QELOI_FTP_CHROOT_LIST};

/* The whole text of a file ("" for a missing one): 0, or -1. */
int ReadText(const char *path, std::string *text)
{
	slib::UniqueFd fd(slib::SLIBIOpenRegular(path, O_RDONLY | O_NOFOLLOW));
	if (!fd && errno == ENOENT)
		return 0;
	if (!fd) {
		QELO_LOG(LOG_ERR, "%s unreadable. errno=%d/%m", path, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	char buf[65536];
	for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) != 0;) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			QELO_LOG(LOG_ERR, "read %s failed. errno=%d/%m", path, errno);
			return SLIB_FAIL(ERR_OPEN_FAILED);
		}
		text->append(buf, static_cast<size_t>(n));
	}
	return 0;
}

/* 1 when the store holds no user of the name, 0 when it does, -1. */
int FreeInStore(PQELOUSERDB users, const std::string &name)
{
	UserHolder user;
	if (QELOUserDBGet(users, PendingRenameKey(name).c_str(), &user.p) == 0)
		return 0;
	return SLIBErrGet() == ERR_NO_SUCH_USER || SLIBErrGet() == ERR_NOT_FOUND ? 1 : -1;
}

bool FreeAsHome(const std::string &name)
{
	struct stat st;
	const std::string home = std::string(slib::kUserHomeRoot) + "/" + name;
	return lstat(home.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

int PendingRenameSpare(PQELOUSERDB pUsers, int id, std::string *pSpare) noexcept
{
	std::string text;
	for (const char *path : kNamingFiles) {
		if (ReadText(path, &text) != 0)
			return -1;
		text += '\n';
	}
	/* '~' and digits have no other case, so a name that finds its key
	 * in a store or a list is spelt this way in the text. */
	constexpr int kTries = 1000;
	for (int n = 1; n <= kTries; n++) {
		std::string spare = "~" + std::to_string(id);
		if (n > 1)
			spare += "~" + std::to_string(n);
		if (text.find(spare) != std::string::npos || !FreeAsHome(spare))
			continue;
		int rc = FreeInStore(pUsers, spare);
		if (rc < 0)
			return -1;
		if (rc == 1) {
			*pSpare = std::move(spare);
			return 0;
		}
	}
	QELO_LOG(LOG_ERR, "no spare name for the renames of %d.", id);
	return SLIB_FAIL(ERR_NOT_FOUND);
}

} // namespace qelo
