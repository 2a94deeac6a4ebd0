/* qelo/raid.h - md arrays and plain disk partitions, read-only.
 *
 * QELORaidInfoGet gathers what the md driver, the block layer and sysfs say
 * about one array into a QELORAIDINFO record; RCPartitionConfigs reads one
 * partition of a plain disk from the partition tool's one-line listing.
 * Nothing here writes to a device or a file. The RAID functions record a
 * failure in the error record and log it to syslog at LOG_DEBUG.
 */
#ifndef QELO_RAID_H
#define QELO_RAID_H

#include <stdint.h>
#include <linux/raid/md_u.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* iLevel codes, from the md level field. */
#define QELO_RAID_LEVEL_UNKNOWN 0
#define QELO_RAID_LEVEL_0 1
#define QELO_RAID_LEVEL_1 2
#define QELO_RAID_LEVEL_5 3
#define QELO_RAID_LEVEL_6 4
#define QELO_RAID_LEVEL_LINEAR 5

/* iStatus codes. */
#define QELO_RAID_STATUS_NORMAL 1
#define QELO_RAID_STATUS_DEGRADED 2
#define QELO_RAID_STATUS_CRASHED 3

/* QELORAIDDISK.iState codes, from the member's sysfs "state" and "slot". */
#define QELO_RAID_DISK_IN_SYNC 0
#define QELO_RAID_DISK_FAULTY 1
#define QELO_RAID_DISK_ERROR 2
#define QELO_RAID_DISK_SPARE 3
#define QELO_RAID_DISK_SPARE_NO_SLOT 4

/* The appliance's own md request: three 32-bit words {active, b, c}; a
 * stock md driver refuses it. */
#define QELO_MD_SYNC_STATUS 0x800C0960UL

/* One member disk, one zero-filled heap block; a list is chained by pNext. */
typedef struct QELORAIDDISK {
	char szPath[128]; /* "/dev/" and the member name */
	int iState;
	struct QELORAIDDISK *pNext;
} QELORAIDDISK;

/* One array, one zero-filled heap block released by QELORaidInfoFree. */
typedef struct {
	int iMd;
	int iFirstDisk; /* -1, or the letter index of a first member "/dev/sdXY" */
	char szPath[128];
	int iLevel;
	int iStatus;
	int iRebuildState; /* 0 idle, 1 rebuilding (auRebuild holds its words), 2 other */
	uint32_t auRebuild[2];
	uint64_t ullDevSize;   /* bytes, from BLKGETSIZE64 */
	int64_t ullMemberSize; /* the md size field (KiB) times 1024 */
	int cRaidDisks;
	QELORAIDDISK *pDiskList; /* descending name order; NULL without sysfs members */
} QELORAIDINFO;

/* Partition iPartition (>= 1) of szDevice ("/dev/hda" or "hda") from the
 * first line of "/sbin/sfdisk -l -uS -N<n> /dev/<name>". Returns the size in
 * sectors and sets *puStart and *puId; -1 on any failure with both outputs
 * untouched. Records nothing and logs nothing. */
int64_t RCPartitionConfigs(int iPartition, const char *szDevice, uint32_t *puStart,
                           uint32_t *puId) SLIB_NOEXCEPT;

/* szPath "/dev/md<N>". 1 with *ppInfo set to a new record (the caller frees it
 * with QELORaidInfoFree); 0 with ERR_NO_DEVICE when the kernel does not know
 * the array (*ppInfo untouched); -1 on failure (ERR_BAD_PARAMETER,
 * ERR_RAID_INFO for a path of another form, ERR_OUT_OF_MEMORY,
 * ERR_OPEN_FAILED, ERR_SYSTEM, or a member reader's code). */
int QELORaidInfoGet(const char *szPath, QELORAIDINFO **ppInfo) SLIB_NOEXCEPT;
/* Releases the record and its member list; NULL is allowed. */
void QELORaidInfoFree(QELORAIDINFO *pInfo) SLIB_NOEXCEPT;

/* The three requests on a descriptor of the array device. Each gives 0, or
 * -1 with ERR_BAD_PARAMETER, ERR_NO_DEVICE (ENODEV) or ERR_SYSTEM. */
int QELORaidIoctlInfo(int fd, mdu_array_info_t *pArray) SLIB_NOEXCEPT;
/* *pullSize is set to 0 before the request. */
int QELORaidIoctlSize(int fd, uint64_t *pullSize) SLIB_NOEXCEPT;
/* auRebuild[0] receives the state (0, 1, 2), [1] and [2] the request's second
 * and third words in state 1 (else 0). */
int QELORaidRebuildStatusGet(int fd, uint32_t auRebuild[3]) SLIB_NOEXCEPT;

/* The verdict over an array and its members into *piStatus: crashed without
 * members or with a member in error, else normal when none is missing, else
 * degraded while the losses are within the level's tolerance. 0, or -1 with
 * ERR_BAD_PARAMETER. */
int QELORaidDecideStatus(const mdu_array_info_t *pArray, const QELORAIDDISK *pList,
                         int *piStatus) SLIB_NOEXCEPT;

/* Builds the member list of the array "/dev/md<N>" from
 * "/sys/block/md<N>/md/dev-*". 0 with *ppList set (left as it was when there
 * is no member), or -1 (ERR_BAD_PARAMETER, ERR_RAID_INFO, ERR_SYSTEM, or the
 * member reader's code) with nothing allocated. */
int QELORaidDiskListGet(const char *szPath, QELORAIDDISK **ppList) SLIB_NOEXCEPT;
/* Puts pDisk at the head of *ppList; a NULL argument records
 * ERR_BAD_PARAMETER and changes nothing. */
void QELORaidDiskListPush(QELORAIDDISK **ppList, QELORAIDDISK *pDisk) SLIB_NOEXCEPT;
/* Releases every member of the chain; NULL is allowed. */
void QELORaidDiskListFree(QELORAIDDISK *pList) SLIB_NOEXCEPT;
/* One member from its sysfs directory ".../dev-<name>": 0 with *ppDisk set to
 * a new block, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_BAD_PATH,
 * ERR_OPEN_FAILED, ERR_READ_FAILED). */
int QELORaidDiskCreate(const char *szDir, QELORAIDDISK **ppDisk) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
