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
	UPDTTurnOnReinstallFlag(kMain);
	updt::RemoveBackup(run);
}

/* Up to the choice of procedure: the analysis, an earlier run's record, the
 * settings kept and the update recorded, the readiness. true when the
 * update goes on; else run.code is set. */
bool Prepare(updt::Run &run)
{
	if (!gfGroupUpdate) {
		int code = ErrUPDTIAnalyze_WholeSystem();
		if (code != 0) {
			syslog(LOG_ERR, "%s(%d): fail to analyze, error = %d", kMain, __LINE__,
			       code);
			run.code = code;
			return false;
		}
		UPDTSetProgress('A', 100);
	}
	if (updt::SetCodeIfStopped(run))
		return false;

	/* An earlier update that stopped half way is finished or undone from
	 * its record first, whatever this run's patch or folder; a run that
	 * cannot do so changes nothing. */
	if (UPDTRecoverEarlierRun() < 0) {
		run.code = UPDT_ERROR_UPDATE_WRITE;
		run.keep_backup = true;
		return false;
	}

	/* Nothing changes a setting (the MTU lowered for the run is the first)
	 * before the settings the update may change are kept and the update
	 * is recorded: a failure then puts them back, a kill leaves the
	 * record to the next run. */
	if (!gfGroupUpdate && (UPDTKeepSettings() != 0 || UPDTBeginUpdateRecord() != 0)) {
		run.code = UPDT_ERROR_UPDATE_BACKUP;
		return false;
	}
	if (updt::SetCodeIfStopped(run))
		return false;

	updt::CheckReadiness(run);
	return run.code == 0;
}

/* The update on a FIS-directory device: the conversions before the flash,
 * the write, the configuration stage and the end; a failure sets
 * run.code. */
void UpdateFisFlash(updt::Run &run)
{
	int code = updt::CallPreFlashMigrations();
	if (code != 0) {
		run.code = code;
		return;
	}
	if (updt::SetCodeIfStopped(run))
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
	if (UPDTConfigurationStage(&run.stage, kMain, 1) != 0) {
		RollBack(run, UPDT_ERROR_UPDATE_CONFIG);
		return;
	}
	updt::FinishUpdate(run);
	updt::RemoveBackup(run);
}

/* One update once its folder is entered; a failure sets run.code. */
void Update(updt::Run &run)
{
	if (!Prepare(run))
		return;
	if (QELOMTDIsMSys() == 1)
		run.code = UPDTMSysUpdate(&run.stage);
	else
		UpdateFisFlash(run);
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

	/* Another user's progress file would hide this run's every line. */
	(void) UPDTClaimStatusFile(UPDT_PROGRESS_FILE);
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
