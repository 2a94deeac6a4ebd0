/* The Apple file service's guest module follows the guest account's
 * password: guests come in without a password only while it is empty. */
#include <cstdio>
#include <unistd.h>

#include "toolkit/fail.h"
#include "internal/log.h"
#include "slib/file.h"
#include "slib/proc.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "sdki_set_guest_afpd";
constexpr char kAfpdConf[] = "/usr/qelo/etc/afpd.conf";
constexpr char kAfpdConfTmp[] = "/usr/qelo/etc/afpd.conf.tmp";
constexpr char kGuest[] = "uams_guest.so";
constexpr char kNoGuest[] = "uams_noguest.so";

/* Edits the copy; 1 when it is to replace the settings, 0 when they stay. */
int EditCopy(const char *password)
{
	char line[512];
	int n = SLIBFileGetLine(kAfpdConfTmp, "-uamlist", line, sizeof line, 0);
	if (n <= 0)
		return n < 0 ? -1 : 0;
	bool open_to_guests = password[0] == '\0';
	if (SLIBFileReplaceSubStr(kAfpdConfTmp, open_to_guests ? kNoGuest : kGuest,
	                          open_to_guests ? kGuest : kNoGuest) < 0)
		return -1;
	return 1;
}

} // namespace

int SDKISetGuestAfpd(const char *szPasswd) noexcept
{
	if (!szPasswd)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (access(kAfpdConf, F_OK) != 0) {
		QELO_LOG(LOG_ERR, "%s not found!", kAfpdConf);
		return SLIB_FAIL(ERR_NO_SUCH_FILE);
	}
	if (SLIBProcExec("/bin/cp", "-Rf", kAfpdConf, kAfpdConfTmp, nullptr) != 0) {
		QELO_LOG(LOG_ERR, "/bin/cp -Rf %s %s failed!", kAfpdConf, kAfpdConfTmp);
		return SLIB_FAIL(ERR_EXEC_FAILED);
	}
	int edit = EditCopy(szPasswd);
	if (edit <= 0) {
		(void) unlink(kAfpdConfTmp);
		return edit;
	}
	if (rename(kAfpdConfTmp, kAfpdConf) != 0)
		return SLIB_FAIL(ERR_RENAME_FAILED);
	return 0;
}
