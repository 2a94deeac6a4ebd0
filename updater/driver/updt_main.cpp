/* The program's run: one update from the first progress line to the last. */
#include "updt/driver.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "driver_internal.h"
#include "qelo/conf.h"
#include "qelo/mtd.h"
#include "toolkit/raii.h"
#include "updt/analysis.h"
#include "updt/config.h"
#include "updt/flash.h"
#include "updt/keep.h"
#include "updt/status.h"

using updt::kMain;

namespace
{

/* After a failed write or configuration stage: restore the partitions from
 * the backups, which go unless the restore failed. */
void RollBack(updt::Run &run, int code)
{
	run.code = code;
	/* A stopped run leaves the flash to the next run and its records. */
	if (UPDTStopSignal() != 0)
		return;
	if (!gfGroupUpdate && updt::CallRollBack(run) < 0) {
		syslog(LOG_ERR, "%s: UPDTRollBack() fail", kMain);
		run.keep_backup = true;
	}
	syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", kMain, __LINE__);
	updt::RemoveBackup(run);
}

/* Analysis, readiness, the choice of procedure and the FIS-directory update;
 * a failure sets run.code. */
void Update(updt::Run &run)
{
	if (!gfGroupUpdate) {
		int code = ErrUPDTIAnalyze_WholeSystem();
		if (code != 0) {
			syslog(LOG_ERR, "%s(%d): fail to analyze, error = %d", kMain, __LINE__,
			       code);
			run.code = code;
			return;
		}
		UPDTSetProgress('A', 100);
	}
	if (updt::Stopped(run))
		return;

	/* An earlier update that stopped half way is finished or undone from
	 * its record first, whatever this run's patch or folder; a run that
	 * cannot do so changes nothing. */
	if (UPDTRecoverEarlierRun() < 0) {
		run.code = UPDT_ERROR_UPDATE_WRITE;
		run.keep_backup = true;
		return;
	}

	/* Nothing changes a setting (the MTU lowered for the run is the first)
	 * before the settings the update may change are kept and the update
	 * is recorded: a failure then puts them back, a kill leaves the
	 * record to the next run. */
	if (!gfGroupUpdate && (UPDTKeepSettings() != 0 || UPDTBeginUpdateRecord() != 0)) {
		run.code = UPDT_ERROR_UPDATE_BACKUP;
		return;
	}
	if (updt::Stopped(run))
		return;

	updt::CheckReadiness(run);
	if (run.code)
		return;

	if (QELOMTDIsMSys() == 1) {
		run.code = UPDTMSysUpdate(&run.stage);
		return;
	}

	int code = updt::CallPreFlashMigrations();
	if (code != 0) {
		run.code = code;
		return;
	}
	if (updt::Stopped(run))
		return;

	run.stage = 'P';
	UPDTSetProgress('P', 0);
	code = updt::CallWriteFisFlash(run);
	if (code == UPDT_ERROR_UPDATE_WRITE) {
		RollBack(run, code);
		return;
	}
	if (code) {
		run.code = code;
		return;
	}
	syslog(LOG_ERR, "%s(%d): Turn on the reinstall library flag...!!", kMain, __LINE__);
	UPDTSetProgress('P', 100);

	run.stage = 'C';
	UPDTSetProgress('C', 0);
	if (!gfGroupUpdate) {
		if (updt::Stopped(run))
			return;
		updt::CallMediaDatabaseSteps();
		if (updt::Stopped(run) || UPDTUpdateConfig() == -1 || updt::Stopped(run)) {
			RollBack(run, UPDT_ERROR_UPDATE_CONFIG);
			return;
		}
	}
	UPDTSetProgress('C', 100);
	updt::FinishUpdate(run);
	updt::RemoveBackup(run);
}

} // namespace

int UPDTMain(int argc, char **argv) noexcept
{
	updt::Run run;

	syslog(LOG_ERR, "%s(%d): Start of the updater...", kMain, __LINE__);
	(void) snprintf(gszVolume, sizeof(gszVolume), "%s", UPDT_DEFAULT_VOLUME);

	/* A run that ends on its command line leaves the status files and the
	 * log as an earlier or a running update left them. */
	switch (updt::ParseOptions(argc, argv)) {
	case updt::Options::kRun:
		break;
	case updt::Options::kHelp:
		return 0;
	case updt::Options::kBad:
		return -1;
	}

	/* Taken before the first line of the progress file: a second updater
	 * must not show its start over the progress of the one running. */
	const slib::UniqueFd lock{updt::TakeUpdateLock()};
	if (!lock)
		return UPDT_ERROR_UPDATE_BUSY;
	/* From the first line of the progress file on, a stopped run reports. */
	UPDTCatchStopSignals();

	UPDTSetProgress(run.stage, 0);
	UPDTTruncateLog();
	UPDTWriteLog("Start of the update...");
	/* Whatever this run's end, the siblings of dead writers go (a killed
	 * run's among them); a live writer holds its own. */
	UPDTSweepDeadSiblings();

	gfSingleDisk = QELOIsLumetModel() == 1;
	updt::CallSelectTables(gfSingleDisk);
	gfNoInitrd = access("/initrd", F_OK) != 0;

	run.start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (run.start_dir < 0) {
		syslog(LOG_ERR, "%s(%d): fail to open current directory. errno=%d", kMain, __LINE__,
		       errno);
		run.code = UPDT_ERROR_DIROP_OPEN;
		updt::CleanUp(run, false);
		return run.code;
	}

	run.code = updt::EnterWorkDir(argc > 0 ? argv[0] : nullptr);
	if (run.code == 0) {
		UPDTSetProgress('A', 10);
		Update(run);
	}
	updt::CleanUp(run, true);
	return run.code;
}
