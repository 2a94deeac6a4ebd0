/* qelo/autoblock.h - client addresses blocked after failed log-ins.
 *
 * The settings are the "autoblock_*" keys of "/etc/qeloinfo.conf". The
 * blocked addresses are "/etc/qeloIPs.deny", a flat array of 8-byte records
 * without a header: the block time (seconds since the epoch, unsigned
 * 32-bit little-endian) and the IPv4 address (network order), each read and
 * written byte by byte. A record is live when neither word is 0 and it has
 * not expired (time + expriedday days above now; expriedday 0 never
 * expires); an add drops every record that is not. The file is read under
 * its flock in mapped windows of 64 KiB, never whole, and replaced through
 * a temporary of the add's own with rename() (mode 0666). Adds hold the
 * flock of "/etc/qeloIPs.deny.lock" from their read to their rename, and
 * walks that change records in place for as long as they walk, so that no
 * add drops another's block or a cleared record. Log lines go to syslog at LOG_ERR.
 */
#ifndef QELO_AUTOBLOCK_H
#define QELO_AUTOBLOCK_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef struct {
	int attempts;    /* "autoblock_attempts": failed log-ins that lead to a block */
	int attempt_min; /* "autoblock_attempt_min": the period they are counted in */
	int expriedday;  /* "autoblock_expriedday": days a block lasts; 0 or less: for ever */
	int notify;      /* "autoblock_notify" is "yes": mail the administrator */
} QELOAUTOBLOCKCONF;

/* A record of "/etc/qeloIPs.deny", which holds nothing but records, one
 * after the other from offset 0. A record whose time or address is 0 is
 * dead, and the next add drops it. */
typedef struct {
	uint32_t uTime; /* the block's time, seconds since 1970, little-endian */
	uint32_t uAddr; /* the IPv4 address as in_addr.s_addr (first octet first) */
} QELOAUTOBLOCKREC;

/* The size of a record of "/etc/qeloIPs.deny". */
#define AUTOBLOCK_RECORD_SIZE 8

/* Walk modes: which callback a walk calls for each live record. */
#define AUTOBLOCK_MODE_CALLER 0         /* the block's pfnCallback */
#define AUTOBLOCK_MODE_COPY_UNLESS_IP 1 /* copy unless it is *(uint32_t *) arg */
#define AUTOBLOCK_MODE_COPY_UNLESS_IN 2 /* copy unless in the 0-ended array arg */
#define AUTOBLOCK_MODE_CLEAR_IF_IP 3    /* zero the record of that address in place */
#define AUTOBLOCK_MODE_MATCH_IP 4       /* stop at the record of that address */

/* Callback results: stop the walk, the argument's address was met, or (the
 * built-in copies only) the output could not be written. Any other value
 * goes on. */
#define AUTOBLOCK_CB_STOP 1
#define AUTOBLOCK_CB_FOUND 2
#define AUTOBLOCK_CB_FAILED (-1)

/* Called with the output descriptor, the record inside the mapping and the
 * walk's argument; addresses compare as in_addr.s_addr. */
typedef int (*PFNAUTOBLOCKCALLBACK)(int fdOut, unsigned char *pRecord, void *pArg);

/* The parameters of one walk over a deny file. */
typedef struct {
	int iProt;      /* mmap protection, PROT_READ */
	int iMapFlags;  /* mmap flags, MAP_SHARED */
	int iMode;      /* AUTOBLOCK_MODE_* */
	int iLockOp;    /* flock operation, LOCK_EX | LOCK_NB */
	int iOpenFlags; /* open flags, O_RDONLY */
	int32_t iSize;  /* the file's size as the caller saw it; must be above 0 */
	int32_t iStart; /* records ending before this offset are passed over */
	int64_t llNow;  /* the current time */
	int64_t llLife; /* seconds a record lives; 0: no expiry */
	const char *szPath;
	PFNAUTOBLOCKCALLBACK pfnCallback; /* mode 0 only */
} AUTOBLOCKMMAPPARAM;

/* The settings (missing keys read as 0). 0, or -1 (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY, the lock's or the reader's code; logged). */
int QELOAutoBlockConfGet(QELOAUTOBLOCKCONF *pConf) SLIB_NOEXCEPT;
/* Writes the fields that differ from the stored ones under lock_qeloinfo,
 * then sends the FTP daemon a hang-up. 0, or -1 (nothing signalled). */
int QELOAutoBlockConfSet(const QELOAUTOBLOCKCONF *pConf) SLIB_NOEXCEPT;
/* Sends SIGHUP to the processes named ftpd; none, or a failure, is logged. */
void QELOAutoBlockServicesHup(void) SLIB_NOEXCEPT;
/* Blocks the dotted address szIP: the deny file afterwards holds the other
 * live records in their order and this address once, at the end, with the
 * current time. A newly blocked address (none of its records was live) is
 * written to the system event log (event 0x12A00003) and, with notify on,
 * mailed ("AutoBlockAdd"), after the file is in place. 0, or -1
 * (ERR_BAD_PARAMETER, ERR_BAD_IP_ADDRESS also for 0.0.0.0 and for text after
 * the address, ERR_OPEN_FAILED also for a deny file that is a symbolic
 * link, has another name, is no regular file or cannot be opened,
 * ERR_STAT_FAILED, ERR_LOCK_FAILED, ERR_WRITE_FAILED, ERR_RENAME_FAILED, the
 * walk's codes); on failure the file is unchanged. */
int QELOAutoBlockIPAdd(const char *szIP) SLIB_NOEXCEPT;

/* Opens szPath with iFlags (mode 0666, created under umask 0) and takes
 * flock iLockOp, retrying for about 30 seconds. The descriptor, or -1
 * (ERR_BAD_PARAMETER, ERR_NO_SUCH_FILE at once for a missing file,
 * ERR_OPEN_FAILED at once for a symbolic link, a file of another name too
 * and what is no regular file, never waiting on a FIFO, ERR_LOCK_FAILED
 * after the tries). */
int AutoBlockFileOpen(const char *szPath, int iFlags, int iLockOp) SLIB_NOEXCEPT;
/* Unlocks and closes fd; a negative one is ignored. */
void AutoBlockFileClose(int fd) SLIB_NOEXCEPT;
/* Walks the live records of pParam->szPath under its lock, in windows of
 * whole records, calling the mode's callback with fdOut and pArg. The size
 * walked is the locked file's own; bytes after the last whole record are
 * ignored. 1 when a callback stopped the walk or, in mode 1, the address had
 * no live record; 0 otherwise; -1 (ERR_BAD_PARAMETER, the open's codes,
 * ERR_MMAP_FAILED, ERR_WRITE_FAILED for a copy that failed). A walk with
 * PROT_WRITE holds the writers' lock of the file ("<path>.lock") as an add
 * does (ERR_LOCK_FAILED when it is not had within about 30 seconds). */
int AutoBlockIMmapProcess(const AUTOBLOCKMMAPPARAM *pParam, int fdOut, void *pArg) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
