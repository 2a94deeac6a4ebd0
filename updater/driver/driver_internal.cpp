/* The update driver's own steps: options, working directory, readiness, the
 * end of a successful update and the clean-up. */
#include "driver_internal.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysinfo.h>
#include <syslog.h>
#include <unistd.h>

#include "command/command_internal.h"
#include "qelo/conf.h"
#include "qelo/flashdrv.h"
#include "qelo/net.h"
#include "slib/file.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/keep.h"
#include "toolkit/paths.h"
#include "updt/status.h"

namespace updt
{

namespace
{

constexpr long kMaxUptime = 300;

void PrintUsage()
{
	fputs("Firmware updater of the flash partitions and the configuration\n"
	      "updater [-h][-g][-v vol]\n"
	      " -g: for group update\n"
	      " -v: specify an avaible volume for upgrade task.\n",
	      stdout);
}

/* The user's MTU is lowered to 1500 for the update and restored at the end. */
void LowerMtu(Run &run)
{
	char support[8] = {};
	if (SLIBFileGetKeyValue(slib::kQeloInfoDefaults, "supportMTU", support, sizeof(support),
	                        0) <= 0 ||
	    strcasecmp(support, "yes") != 0)
		return;
	memset(run.saved_mtu, 0, sizeof(run.saved_mtu));
	/* An earlier run of this update cut short may have lowered it: the
	 * user's value is the one kept before its first change. */
	if ((UPDTKeptKeyValue(slib::kQeloInfo, "eth0_mtu", run.saved_mtu, sizeof(run.saved_mtu)) <=
	             0 &&
	     SLIBFileGetKeyValue(slib::kQeloInfo, "eth0_mtu", run.saved_mtu, sizeof(run.saved_mtu),
	                         0) <= 0) ||
	    strcmp(run.saved_mtu, UPDT_RUN_MTU) == 0)
		return;
	/* The setter stores "1500" in the settings even when it then fails to
	 * apply it, so the user's value is restored whenever it was called. */
	(void) QELONetSetMTUValue(UPDT_RUN_MTU, "eth0");
	run.mtu_set = true;
	/* Settings copied from eth0 during the run take the user's value. */
	memcpy(gszSavedEth0Mtu, run.saved_mtu, sizeof(gszSavedEth0Mtu));
}

/* The user's MTU goes back while the settings hold the value the run
 * lowered it to, or the user's (put back with the kept settings); a value
 * another set meanwhile is the one the user wants now, and stays. */
void RestoreMtu(const Run &run)
{
	char now[16] = {};
	if (SLIBFileGetKeyValue(slib::kQeloInfo, "eth0_mtu", now, sizeof(now), 0) > 0 &&
	    strcmp(now, UPDT_RUN_MTU) != 0 && strcmp(now, run.saved_mtu) != 0) {
		syslog(LOG_ERR, "%s(%d): eth0_mtu set to %s while the update ran: it stays", kMain,
		       __LINE__, now);
		return;
	}
	(void) QELONetSetMTUValue(run.saved_mtu, "eth0");
}

/* A refusal of the run's volume or folder: logged, and said on standard
 * error too, since the run ends before anything else would show it. */
[[gnu::format(printf, 3, 4)]] int RefuseDir(int line, const std::string &detail, const char *format,
                                            ...)
{
	char text[512];
	va_list ap;
	va_start(ap, format);
	(void) vsnprintf(text, sizeof(text), format, ap);
	va_end(ap);
	syslog(LOG_ERR, "%s(%d): %s", kMain, line, text);
	fprintf(stderr, "updater: %s%s\n", text, detail.c_str());
	return UPDT_ERROR_DIROP_CHDIR;
}

} // namespace

Options ParseOptions(int argc, char **argv)
{
	int opt;
	while ((opt = getopt(argc, argv, "hgv:")) != -1) {
		switch (opt) {
		case 'h':
			PrintUsage();
			return Options::kHelp;
		case 'g':
			gfGroupUpdate = 1;
			break;
		case 'v':
			if (!optarg) {
				syslog(LOG_ERR, "updater: invalid option for -v [mount_point]\n");
				return Options::kBad;
			}
			(void) snprintf(gszVolume, sizeof(gszVolume), "%s", optarg);
			/* The field holds 31 characters: the run goes on with the
			 * cut name, and says so. */
			if (strlen(optarg) >= sizeof(gszVolume)) {
				syslog(LOG_ERR,
				       "updater: volume [%s] cut to %zu characters: [%s]\n", optarg,
				       sizeof(gszVolume) - 1, gszVolume);
				fprintf(stderr, "%s: volume '%s' cut to %zu characters: '%s'\n",
				        argv[0], optarg, sizeof(gszVolume) - 1, gszVolume);
			}
			break;
		default:
			/* getopt answers '?' for any option it refuses; the log
			 * names the option given. */
			if (optopt == 'v')
				syslog(LOG_ERR, "updater: invalid option for -v [mount_point]\n");
			else
				syslog(LOG_ERR, "updater: invalid option [%c]\n", optopt);
			return Options::kBad;
		}
	}
	/* A word meant as an option's value ("/volume2" without its -v) must
	 * not start an update of another volume than the one meant. */
	if (optind < argc) {
		fprintf(stderr, "%s: invalid argument -- '%s'\n", argv[0], argv[optind]);
		syslog(LOG_ERR, "updater: invalid argument [%s]\n", argv[optind]);
		return Options::kBad;
	}
	return Options::kRun;
}

int EnterWorkDir(const char *program)
{
	/* The archive goes onto the volume once the flash is written: a volume
	 * that is not there must stop the update before anything changes. */
	struct stat st;
	if (stat(gszVolume, &st) != 0 || !S_ISDIR(st.st_mode))
		return RefuseDir(__LINE__, "", "volume [%s] is not a directory", gszVolume);
	if (!program)
		program = "";
	/* A cut path could name another directory, whose backups would then
	 * be removed: refuse it whole. */
	size_t len = strlen(program);
	if (len >= sizeof(gszWorkDir))
		return RefuseDir(__LINE__, "", "program path of %zu characters is too long", len);
	if (const char *slash = strrchr(program, '/')) {
		len = static_cast<size_t>(slash - program);
		memcpy(gszWorkDir, program, len);
		gszWorkDir[len] = '\0';
	} else {
		(void) snprintf(gszWorkDir, sizeof(gszWorkDir), "%s/upd@te", gszVolume);
	}
	if (chdir(gszWorkDir) != 0) {
		int err = errno;
		return RefuseDir(__LINE__,
		                 std::string(" (") + gszWorkDir + ": " + strerror(err) + ")",
		                 "fail to chdir, errno = %d", err);
	}
	/* When the absolute path cannot be had (longer than the field), an
	 * absolute path entered still names the directory; a relative one,
	 * taken from the directory now current, names another, whose backups
	 * the run would then handle. */
	char cwd[sizeof(gszWorkDir)];
	if (getcwd(cwd, sizeof(cwd))) {
		memcpy(gszWorkDir, cwd, sizeof(cwd));
	} else if (gszWorkDir[0] != '/') {
		return RefuseDir(__LINE__, "", "fail to get the path of %s, errno = %d", gszWorkDir,
		                 errno);
	}
	return 0;
}

void CheckReadiness(Run &run)
{
	if (!gfNewKernel) {
		if (gfSingleDisk || gfNoInitrd)
			return;
		struct sysinfo info;
		memset(&info, 0, sizeof(info));
		if (sysinfo(&info) == 0 && info.uptime <= kMaxUptime)
			return;
		syslog(LOG_ERR, "%s(%d): old kernel up %ld seconds, a reboot must come first",
		       kMain, __LINE__, static_cast<long>(info.uptime));
		run.code = UPDT_ERROR_REBOOT;
		(void) UPDTSetExtraMessage(
		        "To perform upgrade task, you have to REBOOT your Ostrabox first.");
		return;
	}

	LowerMtu(run);
	if (syscall(SYS_MTD_DRIVER_BUFFER, 1L) == 0)
		return;
	int err = errno;
	syslog(LOG_ERR, "%s(%d): fail to malloc mtd driver buffer, error = %d", kMain, __LINE__,
	       err);
	/* A kernel without the call has no buffer to reserve. */
	if (err == ENOSYS)
		return;
	run.code = UPDT_ERROR_MEMORY;
	(void) UPDTSetExtraMessage("Please reboot the system and upgrade immediately.");
}

void FinishUpdate(Run &run)
{
	UPDTMoveArchive();
	if (!gfNoInitrd) {
		(void) RunStatus("touch /.NormalShutdown");
	} else {
		(void) RunStatus(QELOConfSupportRaid() == 1 ? "mount /dev/md0 /tmpRoot"
		                                            : "mount /dev/hda1 /tmpRoot");
		(void) RunStatus("touch /tmpRoot/.NormalShutdown");
	}
	UPDTReportSuccess(&run.stage);
}

namespace
{

/* Why a run ended with code, in a few words for the terminal; nullptr where
 * the run said it when it happened. */
const char *EndReason(int code)
{
	switch (static_cast<UPDTERR>(code)) {
	case UPDT_UPGRADE_SUCCESS:
	case UPDT_ERROR_DIROP_CHDIR:
	case UPDT_ERROR_UPDATE_BUSY:
		return nullptr;
	case UPDT_ERROR_DIROP_OPEN:
		return "the starting directory cannot be opened";
	case UPDT_ERROR_DIROP_RETURN:
		return "the return to the starting directory failed";
	case UPDT_ERROR_BOOTMEDIAOP_4:
	case UPDT_ERROR_BOOTMEDIAOP_5:
	case UPDT_ERROR_MODEL:
		return "unexpected failure";
	case UPDT_ERROR_READ_VER:
		return "the running system's version cannot be read";
	case UPDT_ERROR_READ_PATCH_VER:
		return "the patch's VERSION file cannot be read, or lacks a key";
	case UPDT_ERROR_READ_MOD:
		return "the running system's model cannot be read";
	case UPDT_ERROR_READ_PATCH_MOD:
		return "the patch's model (\"unique\" in its VERSION file) cannot be read";
	case UPDT_ERROR_VERSION:
		return "the patch's build is not newer than the running one";
	case UPDT_ERROR_COMPANY:
		return "the patch is for another model";
	case UPDT_ERROR_PATCH:
		return "the major version of the patch or of the running system is 1 or less";
	case UPDT_ERROR_UPDATE_BACKUP:
		return "the partitions were not backed up; the flash is as it was";
	case UPDT_ERROR_UPDATE_NO_ROOM:
		return "too little space for the patch, or no memory";
	case UPDT_ERROR_UPDATE_CONFIG:
		return "the configuration stage failed";
	case UPDT_ERROR_UPDATE_FIS_READ:
		return "the partition table of the flash cannot be read";
	case UPDT_ERROR_UPDATE_PATCH_INFO:
		return "the patch does not fit the partitions";
	case UPDT_ERROR_UPDATE_WRITE:
		return "the flash was not written";
	case UPDT_ERROR_UPDATE_FTP_PORTS:
		return "the FTP passive port range cannot be capped";
	case UPDT_ERROR_UPDATE_DEFAULTFS:
		return "the key \"defaultfs\" cannot be written";
	case UPDT_ERROR_MEMORY:
		return "the flash driver's buffer cannot be reserved: reboot, then update";
	case UPDT_ERROR_REBOOT:
		return "the system has to be rebooted before the update";
	}
	return "unexpected failure";
}

/* Says on standard error why the run ended, as the logs say it: the run
 * ends long after anything else it shows on the terminal. */
void SayWhyItEnded(int code, bool stopped)
{
	const char *reason = stopped ? "the update was stopped by a signal; the next run takes "
	                               "it up from what this one kept"
	                             : EndReason(code);
	if (reason)
		fprintf(stderr, "updater: %s (exit %d, %s); the system log and %s tell more\n",
		        reason, code, SzUPDTGetErrorName(code), UPDT_LOG_FILE);
}

/* A run that failed and was asked to stop leaves what it kept as a killed
 * run does, for the next run to take the update up from. */
bool StoppedRun(const Run &run)
{
	return run.code != 0 && UPDTStopSignal() != 0;
}

} // namespace

void RemoveBackup(const Run &run)
{
	if (StoppedRun(run))
		return;
	UPDTRemoveBackup(run.keep_backup ? 1 : 0, run.code == 0 ? 1 : 0);
}

bool SetCodeIfStopped(Run &run)
{
	const int code = UPDTStopCode(run.stage);
	if (code == 0)
		return false;
	run.code = code;
	return true;
}

void CleanUp(Run &run, bool have_start_dir)
{
	const bool stopped = StoppedRun(run);
	if (stopped) {
		syslog(LOG_ERR,
		       "%s(%d): stopped by signal %d: the backups and the kept settings stay "
		       "for the next run",
		       kMain, __LINE__, UPDTStopSignal());
		UPDTWriteLog("The update was stopped by a signal; the next update takes it up "
		             "from what this one kept.");
	}
	if (have_start_dir) {
		/* The old firmware, which a failed update leaves or puts back,
		 * runs on its own settings: they are back before the failure
		 * is told. A stopped run leaves them, and the record of the
		 * update, to the next. */
		bool settled = true;
		if (run.code == 0)
			UPDTDropKeptSettings();
		else if (!stopped)
			settled = UPDTRestoreSettings() == 0;
		/* The record stays while anything of the update is left to
		 * finish: settings not all back, or backups kept. */
		if (settled && !stopped && !run.keep_backup)
			UPDTEndUpdateRecord();
		if (gfNewKernel && syscall(SYS_MTD_DRIVER_BUFFER, 0L) != 0)
			syslog(LOG_ERR, "%s(%d): fail to free mtd driver buffer, error = %d", kMain,
			       __LINE__, errno);
		free(run.fis_entries);
		run.fis_entries = nullptr;
		/* This replaces any earlier code, success included. */
		if (fchdir(run.start_dir) != 0) {
			syslog(LOG_ERR,
			       "%s(%d): fail to return to the starting directory, errno = %d",
			       kMain, __LINE__, errno);
			run.code = UPDT_ERROR_DIROP_RETURN;
		}
		(void) close(run.start_dir);
		run.start_dir = -1;
	}

	if (run.code) {
		char msg[64];
		(void) snprintf(msg, sizeof(msg), "Failed to accomplish the update! (errno = %d)",
		                run.code);
		syslog(LOG_ERR, "%s", msg);
		UPDTWriteLog(msg);
		SayWhyItEnded(run.code, stopped);
	}
	if (run.mtu_set)
		RestoreMtu(run);
	UPDTSetProgress(run.stage, -run.code);
}

} // namespace updt
