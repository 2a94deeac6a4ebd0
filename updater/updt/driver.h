/* updt/driver.h - the update driver: the run state that the updater's steps
 * share, the exit codes and the program's entry.
 *
 * One run of the program is one update. It ends with one of the 25 exit
 * codes below (several share a name); -h ends with 0 and a bad option or an
 * argument that is no option with -1 (exit status 255), neither belonging to
 * the table nor changing anything. The shell runner
 * UPDTExecute is declared in updt/command.h.
 */
#ifndef UPDATER_UPDT_DRIVER_H
#define UPDATER_UPDT_DRIVER_H

#include "slib/base.h"
#include "updt/command.h" /* UPDTExecute */

SLIB_BEGIN_DECLS

/* Exit codes, named after their texts; the suffix tells apart codes that
 * share a text. Codes 4, 5 and 11 are produced by nothing. */
typedef enum {
	UPDT_UPGRADE_SUCCESS = 0,
	UPDT_ERROR_DIROP_OPEN = 1,   /* the starting directory cannot be opened */
	UPDT_ERROR_DIROP_RETURN = 2, /* the return to it fails at clean-up */
	UPDT_ERROR_DIROP_CHDIR = 3,  /* the working directory cannot be entered */
	UPDT_ERROR_BOOTMEDIAOP_4 = 4,
	UPDT_ERROR_BOOTMEDIAOP_5 = 5,
	UPDT_ERROR_READ_VER = 6,       /* running system's version keys */
	UPDT_ERROR_READ_PATCH_VER = 7, /* the patch's VERSION file */
	UPDT_ERROR_READ_MOD = 8,       /* running system's model string */
	UPDT_ERROR_READ_PATCH_MOD = 9, /* the patch's model string */
	UPDT_ERROR_VERSION = 10,       /* the patch's build is not newer */
	UPDT_ERROR_MODEL = 11,
	UPDT_ERROR_COMPANY = 12,           /* the model strings differ */
	UPDT_ERROR_PATCH = 13,             /* major version 1 or less */
	UPDT_ERROR_UPDATE_BUSY = 14,       /* another updater runs, or its lock cannot be had */
	UPDT_ERROR_UPDATE_BACKUP = 15,     /* the partitions cannot be backed up */
	UPDT_ERROR_UPDATE_NO_ROOM = 16,    /* no memory for the FIS entries, or no space */
	UPDT_ERROR_UPDATE_CONFIG = 17,     /* the configuration stage fails */
	UPDT_ERROR_UPDATE_FIS_READ = 18,   /* FIS directory or partition sizes unreadable */
	UPDT_ERROR_UPDATE_PATCH_INFO = 19, /* the patch table cannot be built */
	UPDT_ERROR_UPDATE_WRITE = 20,      /* FIS directory repair or partition write */
	UPDT_ERROR_UPDATE_FTP_PORTS = 21,  /* capping the FTP passive ports */
	UPDT_ERROR_UPDATE_DEFAULTFS = 22,  /* the key "defaultfs" cannot be written */
	UPDT_ERROR_MEMORY = 23,            /* the flash driver's buffer cannot be reserved */
	UPDT_ERROR_REBOOT = 24,            /* old kernel, up longer than 300 seconds */
} UPDTERR;

#define UPDT_ERROR_COUNT 25

/* The text of an exit code ("upgrade_success", "error_dirop", ...), or NULL
 * for a value outside the table. */
const char *SzUPDTGetErrorName(int code) SLIB_NOEXCEPT;

/* Run state shared by the updater's steps (zero at start unless said). */
/* The volume an update works on without -v. */
#define UPDT_DEFAULT_VOLUME "/volume1"

extern char gszVolume[32];   /* "/volume1", or the value of -v cut to 31 characters */
extern char gszWorkDir[256]; /* the patch directory; its absolute path once entered */
extern int gfSingleDisk;     /* 1 on a single-disk model */
extern int gfNoInitrd;       /* 1 when "/initrd" does not exist */
extern int gfGroupUpdate;    /* 1 with -g */
extern int gfNewKernel;      /* 1 at start; the analysis clears it for build 350 or older */
/* The user's "eth0_mtu" while the run has it lowered to 1500, else "". */
extern char gszSavedEth0Mtu[16];

/* The program: updater [-h][-g][-v vol]. Returns the exit status. Runs once
 * per process (the run state and getopt's position are process-wide). */
int UPDTMain(int argc, char **argv) SLIB_NOEXCEPT;

/* A stop asked of the run by SIGTERM, SIGINT or SIGHUP (a shutdown, a
 * service manager, the terminal). The handlers UPDTCatchStopSignals
 * installs only note the first such signal (one the updater was started
 * with ignored stays ignored); the run looks at it at its safe points,
 * between two partitions and between the stages. A run stopped there ends
 * as a failed run of its stage (15 before the flash is written, 20 in the
 * flash write, 17 in the configuration stage) with its update log line and
 * final progress line, but puts nothing back: its backups and kept
 * settings stay, and the next run takes the update up from them as after
 * a kill. A stop noted after the last safe point lets the run end as it
 * would have. The programs the updater runs are in its process group and
 * may be stopped with it: the step they serve then fails, and the run
 * stops at its next safe point. */
void UPDTCatchStopSignals(void) SLIB_NOEXCEPT;
/* The signal that asked the run to stop, or 0. */
int UPDTStopSignal(void) SLIB_NOEXCEPT;
/* The one stop rule at the run's safe points outside the flash write: 0
 * when no stop was noted; else the code of a run stopped in cStage, 15 in
 * the analysis and before the write begins (its backup done or not), 17
 * from the configuration stage on. A stop between two partitions of the
 * write fails the write itself (20). */
int UPDTStopCode(char cStage) SLIB_NOEXCEPT;

/* The end of an update, on either kind of flash, each written once. */

/* After a verified write: logs that the library is to be reinstalled (the
 * line carries szFunc), writes P:100, moves *pStage to 'C' with C:0 and,
 * unless -g, runs the configuration stage, on a FIS-directory device after
 * the media-database steps (fMediaSteps). A stop noted before, between or
 * after its steps ends it. 0 with C:100 written, or
 * UPDT_ERROR_UPDATE_CONFIG (the caller rolls back). */
int UPDTConfigurationStage(char *pStage, const char *szFunc, int fMediaSteps) SLIB_NOEXCEPT;
/* Logs (for szFunc) that the library is to be reinstalled: after a verified
 * write, and after a rollback. */
void UPDTTurnOnReinstallFlag(const char *szFunc) SLIB_NOEXCEPT;
/* A successful update: *pStage 'R', R:0, and "Congratulation!! The update
 * has been completed!!" in syslog and the update log. */
void UPDTReportSuccess(char *pStage) SLIB_NOEXCEPT;
/* Moves the system archive of the working directory, when there is one,
 * onto the volume (UPDT_SYSTEM_ARCHIVE, UPDT_VOLUME_ARCHIVE of
 * updt/step_files.h); a failure is logged only. */
void UPDTMoveArchive(void) SLIB_NOEXCEPT;

/* Locks (lock 1) or unlocks (any other value) every device of the working
 * device table but "RedBoot Config" and "FIS Directory". 0, or -1 (logged)
 * at the first failure. Nothing in the update calls these. */
int UPDTLockAll(int lock) SLIB_NOEXCEPT;
int UPDTLockAllPartitions(void) SLIB_NOEXCEPT;   /* UPDTLockAll(1) */
int UPDTUnlockAllPartitions(void) SLIB_NOEXCEPT; /* UPDTLockAll(0) */

SLIB_END_DECLS

#endif
