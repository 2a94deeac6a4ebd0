/* The update driver's steps and its calls into the updater's other parts. */
#ifndef UPDATER_DRIVER_DRIVER_INTERNAL_H
#define UPDATER_DRIVER_DRIVER_INTERNAL_H

#include <csignal>
#include <string>
#include <string_view>

namespace updt
{

/* Function name carried by the driver's own "%s(%d): " log lines. */
constexpr char kMain[] = "main";

/* The signal that asked the run to stop, or 0 (driver_state.cpp). */
extern volatile sig_atomic_t g_stop_signal;

/* State of one run, kept by the entry. */
struct Run {
	char stage = 'A';
	int code = 0;
	int start_dir = -1;          /* descriptor of the starting directory */
	void *fis_entries = nullptr; /* FIS directory entries read from the flash (malloc'd) */
	int fis_count = 0;
	bool mtu_set = false; /* the MTU setter was called; restore at clean-up */
	char saved_mtu[16] = {};
	bool keep_backup = false; /* a rollback failed: the backups are the only good copy */
};

/* Takes the update lock (driver_lock.cpp), which keeps a second updater
 * from starting while one runs: its descriptor, to be held to the end of
 * the run, or -1 when another updater holds it or it cannot be taken
 * (logged to syslog and the update log; nothing else is touched). */
int TakeUpdateLock();

/* Steps of the run (driver_internal.cpp). */
enum class Options { kRun, kHelp, kBad };
Options ParseOptions(int argc, char **argv);
int EnterWorkDir(const char *program);
void CheckReadiness(Run &run);
void FinishUpdate(Run &run);
void RemoveBackup(const Run &run);
/* At a safe point: when a stop signal has been noted, sets run.code to the
 * code of a run stopped in its stage (UPDTStopCode) and returns true. */
bool SetCodeIfStopped(Run &run);
void CleanUp(Run &run, bool have_start_dir);

/* The driver's calls that take more than one step (calls_*.cpp). */

/* Copies the single-disk or the normal set of partition and device tables
 * into the working tables and logs the FIS device. */
void CallSelectTables(bool single_disk);
/* The pre-flash migrations on a FIS-directory device, each under its flag:
 * 0, UPDT_ERROR_UPDATE_WRITE (FIS directory repair) or
 * UPDT_ERROR_UPDATE_FTP_PORTS. */
int CallPreFlashMigrations();
/* Reads the FIS directory into run.fis_entries, builds the patch table,
 * backs the partitions up (not with -g) and writes them, with progress
 * P:10, P:20 and P:60 on the way: 0 or an exit code. */
int CallWriteFisFlash(Run &run);
/* UPDTRollBack with the FIS entries: 0 or -1. */
int CallRollBack(Run &run);
/* The media-database steps at the start of the configuration stage, each
 * under its flag: the photo thumbnail folders opened to everybody, then the
 * database server's start and UpdatePhotoDB. Failures are logged only. */
void CallMediaDatabaseSteps();

} // namespace updt

#endif
