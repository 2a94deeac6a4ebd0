/* The configuration stage: its steps in their fixed order. */
#include "updt/config.h"

#include <cerrno>
#include <cstdio>
#include <syslog.h>
#include <unistd.h>

#include "config_internal.h"
#include "qeloi/renames_finish.h"
#include "qeloi/writer_files.h"
#include "slib/err.h"
#include "updt/flags.h"
#include "updt/status.h"
#include "updt/step_files.h"

using namespace updt::config;

namespace
{

std::string FailedToUpdate(const char *path)
{
	return std::string("Failed to update [") + path + "]";
}

} // namespace

int UPDTUpdateConfig(void) noexcept
{
	int result = 0;
	auto essential = [&result](bool ok) {
		if (!ok)
			result = -1;
	};

	/* A rename a killed run cut short is finished before any step reads
	 * accounts or gives a name away: the system accounts added below
	 * would otherwise take the old names while groups and shares still
	 * name them. Without that, no step adds an account. */
	const bool renames_finished = AccountRenamesFinish() == 0;
	if (!renames_finished)
		syslog(LOG_ERR, "%s (%d) Failed to finish pending renames. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());

	if (gfRemoveRcAtalk == 1) {
		constexpr char kPath[] = UPDT_RC_ATALK;
		essential(RemoveFile(kPath, FailedToUpdate(kPath), __FILE_NAME__, __LINE__));
	}
	if (gfRemovePapdConf == 1) {
		constexpr char kPath[] = UPDT_PAPD_CONF;
		essential(RemoveFile(kPath, FailedToUpdate(kPath), __FILE_NAME__, __LINE__));
	}
	/* Moving a regular FTP account or group rewrites the share settings
	 * file from the share store, which keeps no old write-only option: it
	 * is converted first, and its own step later finds nothing left. */
	if (gfAddFtpAccounts == 1 && gfConvertFTPWriteOnly && ConvertFTPWriteOnlyFlag() != 0)
		syslog(LOG_ERR, "%s (%d) Failed to convert FTP write only flag", __FILE_NAME__,
		       __LINE__);
	if (gfAddFtpAccounts == 1 && (!renames_finished || CheckAndAddFtpAccounts() != 0)) {
		syslog(LOG_ERR, "%s (%d) Failed to add ftp user/group.", __FILE_NAME__, __LINE__);
		result = -1;
	}
	if (gfRemoveProfile == 1)
		essential(RemoveFile(UPDT_PROFILE, "Failed to remove " UPDT_PROFILE, __FILE_NAME__,
		                     __LINE__));
	if (gfRemoveJumboFrameScript == 1)
		essential(RemoveFile(UPDT_JUMBO_FRAME_SCRIPT, "Failed to remove /usr/qelo/etc/rc.d",
		                     __FILE_NAME__, __LINE__));
	{
		constexpr char kPath[] = UPDT_MANUTIL_CONF;
		essential(RemoveFile(kPath, FailedToUpdate(kPath), __FILE_NAME__, __LINE__));
	}
	/* Last of the essential steps: it removes files the old firmware needs
	 * to boot, so only while the stage has not failed (a failed stage rolls
	 * the flash back to that firmware). */
	if (gfSaveWriteableConfig == 1)
		essential(SaveWriteableConfig(result == 0));

	/* From here on a failure is only logged, and each failed step named
	 * in the update log. */
	auto step = [](const char *name, auto run) {
		const int before = UPDTStepErrorCount();
		run();
		if (UPDTStepErrorCount() != before)
			UPDTLogFailedStep(name);
	};
	step("remove " UPDT_PHP_INI, [] {
		(void) RemoveFile(UPDT_PHP_INI, "Failed to remove " UPDT_PHP_INI, __FILE_NAME__,
		                  __LINE__);
	});
	step("drop vacuumdb from the crontab", [] { DropCrontabLines(CrontabLines::kVacuumdb); });
	step("drop the removal of /var/log/*.html from the crontab",
	     [] { DropCrontabLines(CrontabLines::kHtmlLogRemoval); });
	if (gfConvertMTUValue == 1)
		step("ConvertMTUValue", [] { ConvertMTUValue(); });
	if (gfCopyMTUValueToEth0 == 1)
		step("CopyMTUValueToEth0", [] { CopyMTUValueToEth0(); });
	if (gfUpdatePasswdHomes == 1)
		step("RewritePasswdUserHome", [] {
			if (RewritePasswdUserHome() != 0)
				UPDTStepError(LOG_ERR,
				              "%s(%d) Rewrite /etc/passwd user home failed.",
				              __FILE_NAME__, __LINE__);
		});
	if (gfCreateQeloUserConf == 1)
		step("CreateQeloUserConf", [] {
			if (CreateQeloUserConf() != 0)
				UPDTStepError(LOG_ERR, "%s(%d) Create /etc/qelouser failed.",
				              __FILE_NAME__, __LINE__);
		});
	if (gfAddMailServerAccounts == 1)
		step("CreateMailServerUsers", [renames_finished] {
			if (!renames_finished || CreateMailServerUsers() != 0)
				UPDTStepError(LOG_ERR, "%s(%d) Create postmoor users failed.",
				              __FILE_NAME__, __LINE__);
		});
	if (gfSetBond0MTU == 1)
		step("SetBond0MTU", [] { SetBond0MTU(); });
	if (gfConvertFTPWriteOnly)
		step("ConvertFTPWriteOnlyFlag", [] {
			if (ConvertFTPWriteOnlyFlag() != 0)
				UPDTStepError(LOG_ERR,
				              "%s (%d) Failed to convert FTP write only flag",
				              __FILE_NAME__, __LINE__);
		});
	if (gfConvertBondMode)
		step("ConvertBondMode", [] { ConvertBondMode(); });
	if (gfConvertFTPBlockIP)
		step("AutoBlockConvertFTPBlockIP", [] {
			if (AutoBlockConvertFTPBlockIP() >= 0)
				return;
			/* A system without the deny file has no address to move. */
			constexpr char kFormat[] = "%s:%d AutoBlockConvertFTPBlockIP() failed!!";
			if (access(QELOI_HOSTS_DENY, F_OK) != 0 && errno == ENOENT)
				syslog(LOG_ERR, kFormat, __FILE_NAME__, __LINE__);
			else
				UPDTStepError(LOG_ERR, kFormat, __FILE_NAME__, __LINE__);
		});
	if (gfLinkSqueezeCenterErrmsg)
		step("LinkSqueezeCenterErrmsg", [] { LinkSqueezeCenterErrmsg(); });
	if (gfRemoveEventTest)
		step("RemoveEventTest", [] { RemoveEventTest(); });
	if (gfTightenPermissions)
		TightenPermissions();
	return result;
}
