/* The configuration stage: its steps in their fixed order. */
#include "updt/config.h"

#include <cerrno>
#include <cstdio>
#include <syslog.h>
#include <unistd.h>

#include "config_internal.h"
#include "qelo/share.h"
#include "qeloi/renames_finish.h"
#include "qeloi/writer_files.h"
#include "slib/err.h"
#include "updt/flags.h"
#include "updt/status.h"
#include "updt/step_files.h"

using namespace updt::config;
using updt::RunStep;

namespace
{

std::string FailedToUpdate(const char *path)
{
	return std::string("Failed to update [") + path + "]";
}

/* A rename a killed run cut short is finished before any step reads
 * accounts or gives a name away: the system accounts added below would
 * otherwise take the old names while groups and shares still name them.
 * Without that, no step adds an account. */
bool FinishRenames()
{
	if (AccountRenamesFinish() == 0)
		return true;
	syslog(LOG_ERR, "%s (%d) Failed to finish pending renames. qeloerr=[0x%04X]", __FILE_NAME__,
	       __LINE__, SLIBErrGet());
	return false;
}

bool ConvertWriteOnly()
{
	if (ConvertFTPWriteOnlyFlag() == 0)
		return true;
	UPDTStepError(LOG_ERR, "%s (%d) Failed to convert FTP write only flag", __FILE_NAME__,
	              __LINE__);
	return false;
}

/* Moving a regular FTP account or group rewrites the share settings file
 * from the share store, which keeps no old write-only option: the option
 * is converted first, and the move goes on only once the converted file is
 * in place (its own step later finds nothing left). A move that would drop
 * the option is not made, and the stage fails; without a settings file
 * there is no option to drop. */
bool AddFtpAccounts(bool renames_finished)
{
	bool converted = true;
	if (gfConvertFTPWriteOnly)
		RunStep("ConvertFTPWriteOnlyFlag", [&converted] {
			converted = ConvertWriteOnly() ||
			            (access(QELO_SHARE_CONF, F_OK) != 0 && errno == ENOENT);
		});
	if (!converted || !renames_finished || CheckAndAddFtpAccounts() != 0) {
		syslog(LOG_ERR, "%s (%d) Failed to add ftp user/group.", __FILE_NAME__, __LINE__);
		return false;
	}
	return true;
}

/* The steps whose failure fails the stage: 0, or -1. */
int EssentialSteps(bool renames_finished)
{
	int result = 0;
	auto essential = [&result](bool ok) {
		if (!ok)
			result = -1;
	};
	if (gfRemoveRcAtalk == 1) {
		constexpr char kPath[] = UPDT_RC_ATALK;
		essential(RemoveFile(kPath, FailedToUpdate(kPath), __FILE_NAME__, __LINE__));
	}
	if (gfRemovePapdConf == 1) {
		constexpr char kPath[] = UPDT_PAPD_CONF;
		essential(RemoveFile(kPath, FailedToUpdate(kPath), __FILE_NAME__, __LINE__));
	}
	if (gfAddFtpAccounts == 1)
		essential(AddFtpAccounts(renames_finished));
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
	return result;
}

/* From here on a failure is only logged, and each failed step named in the
 * update log. First the system files. */
void SystemFileSteps()
{
	RunStep("remove " UPDT_PHP_INI, [] {
		(void) RemoveFile(UPDT_PHP_INI, "Failed to remove " UPDT_PHP_INI, __FILE_NAME__,
		                  __LINE__);
	});
	RunStep("drop vacuumdb from the crontab",
	        [] { DropCrontabLines(CrontabLines::kVacuumdb); });
	RunStep("drop the removal of /var/log/*.html from the crontab",
	        [] { DropCrontabLines(CrontabLines::kHtmlLogRemoval); });
	if (gfConvertMTUValue == 1)
		RunStep("ConvertMTUValue", ConvertMTUValue);
	if (gfCopyMTUValueToEth0 == 1)
		RunStep("CopyMTUValueToEth0", CopyMTUValueToEth0);
}

void AccountSteps(bool renames_finished)
{
	if (gfUpdatePasswdHomes == 1)
		RunStep("RewritePasswdUserHome", [] {
			if (RewritePasswdUserHome() != 0)
				UPDTStepError(LOG_ERR,
				              "%s(%d) Rewrite /etc/passwd user home failed.",
				              __FILE_NAME__, __LINE__);
		});
	if (gfCreateQeloUserConf == 1)
		RunStep("CreateQeloUserConf", [] {
			if (CreateQeloUserConf() != 0)
				UPDTStepError(LOG_ERR, "%s(%d) Create /etc/qelouser failed.",
				              __FILE_NAME__, __LINE__);
		});
	if (gfAddMailServerAccounts == 1)
		RunStep("CreateMailServerUsers", [renames_finished] {
			if (!renames_finished || CreateMailServerUsers() != 0)
				UPDTStepError(LOG_ERR, "%s(%d) Create postmoor users failed.",
				              __FILE_NAME__, __LINE__);
		});
}

void ConversionSteps()
{
	if (gfSetBond0MTU == 1)
		RunStep("SetBond0MTU", SetBond0MTU);
	if (gfConvertFTPWriteOnly)
		RunStep("ConvertFTPWriteOnlyFlag", [] { (void) ConvertWriteOnly(); });
	if (gfConvertBondMode)
		RunStep("ConvertBondMode", ConvertBondMode);
	if (gfConvertFTPBlockIP)
		RunStep("AutoBlockConvertFTPBlockIP", [] {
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
		RunStep("LinkSqueezeCenterErrmsg", LinkSqueezeCenterErrmsg);
	if (gfRemoveEventTest)
		RunStep("RemoveEventTest", RemoveEventTest);
}

} // namespace

int UPDTUpdateConfig(void) noexcept
{
	const bool renames_finished = FinishRenames();
	const int result = EssentialSteps(renames_finished);
	SystemFileSteps();
	AccountSteps(renames_finished);
	ConversionSteps();
	if (gfTightenPermissions)
		TightenPermissions();
	return result;
}
