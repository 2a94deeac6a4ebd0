/* The update driver's steps and its calls into the updater's other parts. */
#ifndef UPDATER_DRIVER_DRIVER_INTERNAL_H
#define UPDATER_DRIVER_DRIVER_INTERNAL_H

#include <string>
#include <string_view>

namespace updt
{

/* Function name carried by the driver's own "%s(%d): " log lines. */
constexpr char kMain[] = "main";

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

/* Steps of the run (driver_internal.cpp). */
enum class Options { kRun, kHelp, kBad };
Options ParseOptions(int argc, char **argv);
int EnterWorkDir(const char *program);
void CheckReadiness(Run &run);
void FinishUpdate(Run &run);
void RemoveBackup(const Run &run);
void CleanUp(Run &run, bool have_start_dir);

/*
 * Calls into the updater's other parts and the libraries, one function per
 * call site. A callee that is not linked into this build logs one line
 * saying so and answers kNotRun; the driver goes on past it, except where
 * going on would claim work that was not done (see each call).
 */
constexpr int kNotRun = -1000;

/* QELOIsLumetModel: 1 on a single-disk model, 0, or kNotRun. */
int CallIsLumetModel();
/* Copies the single-disk or the normal set of partition and device tables
 * into the working tables and logs the FIS device. */
void CallSelectTables(bool single_disk);
/* ErrUPDTIAnalyze_WholeSystem: 0 accepted, an exit code, or kNotRun. */
int CallAnalyzeWholeSystem();
/* SLIBFileGetKeyValue (no flags): length + 1, 0 absent, or -1. */
int CallGetKeyValue(const char *path, const char *key, char *buf, int size);
/* QELONetSetMTUValue(mtu, "eth0"): 0 or more, -1, or kNotRun. */
int CallSetEth0Mtu(const char *mtu);

/* QELOMTDIsMSys: which flash procedure the device takes. */
constexpr int kProcFisDirectory = 0;
constexpr int kProcWholeFlash = 1;
int CallChooseProcedure();
/* UPDTMSysUpdate: the whole update on a whole-flash device; an exit code. */
int CallMSysUpdate(char *stage);
/* The pre-flash migrations on a FIS-directory device, each under its flag:
 * 0, UPDT_ERROR_UPDATE_WRITE (FIS directory repair), UPDT_ERROR_UPDATE_FTP_PORTS,
 * or kNotRun. */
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
/* UPDTUpdateConfig: 0, or -1 when an essential step failed. */
int CallUpdateConfig();
/* QELOConfSupportRaid: 1, 0, or kNotRun. */
int CallConfSupportRaid();

} // namespace updt

#endif
