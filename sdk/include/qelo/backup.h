/* qelo/backup.h - network and local backup sets.
 *
 * A backup set is one named backup job. The sets of a kind live in a
 * settings file of their own, one [section] per set named after it, with
 * one line per key written "\t%s=\"%s\"\n" in the order of the string hash
 * that wrote them (slib/hash.h):
 *
 *   BACKUP_TYPE_NETBKP    /etc/qelonetbkp.conf    to a remote rsync server
 *   BACKUP_TYPE_LOCALBKP  /etc/qelolocalbkp.conf  to a folder, USB or eSATA disk
 *
 * A record is one heap block whose strings are owned heap copies; absent
 * string keys read as "", absent numbers as the defaults given below,
 * numbers with the C library's decimal conversion (text reads as 0). A new
 * settings file is created 0600: network sets hold remote passwords. Every
 * writer of a file holds its lock file ("<file>.lock") exclusively from its
 * read to its rename or append (waiting up to about 30 seconds:
 * ERR_LOCK_FAILED), so that no set is lost to another writer; a write
 * replaces the file whole or not at all (slib/file.h). Failures are logged
 * at LOG_ERR and recorded.
 */
#ifndef QELO_BACKUP_H
#define QELO_BACKUP_H

#include "slib/base.h"
#include "slib/hash.h"

SLIB_BEGIN_DECLS

#define BACKUP_TYPE_NETBKP 0
#define BACKUP_TYPE_LOCALBKP 1

#define SZF_NETBKP_CONF "/etc/qelonetbkp.conf"
#define SZF_LOCALBKP_CONF "/etc/qelolocalbkp.conf"

/* The longest set name, in bytes: the reader cuts the text of a header
 * there before it looks for the closing ']', so the setter refuses a name
 * that would not read back whole. */
#define BACKUP_SET_NAME_MAX 194

/* Destination types of a local set, written by name ("internal", "usb",
 * "esata", "usbbkp", "esatabkp"; compared case-sensitively, any other name
 * reads as -1, any other code is written as ""). */
#define LOCALBKP_DEST_INTERNAL 0
#define LOCALBKP_DEST_USB 1
#define LOCALBKP_DEST_ESATA 2
#define LOCALBKP_DEST_USBBKP 3
#define LOCALBKP_DEST_ESATABKP 4

typedef struct _tag_QELONETBKPCONF_ {
	int iLastBkpStatus;  /* "last_bkp_status", absent -1 */
	int fSsh;            /* "ssh", absent 0 */
	int fBlockBkp;       /* "blockbkp", absent 0 */
	int fIncrBkp;        /* "incrbkp", absent 0 */
	int iServerType;     /* "server_type", absent 1 */
	char *szName;        /* the section's name */
	char *szServer;      /* "bkp_server" */
	char *szServerIP;    /* "bkp_ip" */
	char *szAuthUser;    /* "bkp_auth_user" */
	char *szServerPass;  /* "server_pass" */
	char *szLastBkpTime; /* "last_bkp_time" */
	char *szModule;      /* "bkp_module" */
	char *szServerPass2; /* "server_pass2" */
	char *szBkpShares;   /* "bkp_shares" */
	char *szBkpApps;     /* "bkp_apps" */
} QELONETBKPCONF, *PQELONETBKPCONF;

typedef struct _tag_QELOLOCALBKPCONF_ {
	int iDestType;         /* "dest_type" by name, absent -1 */
	int fIncrBkp;          /* "incrbkp", absent 0 */
	char *szName;          /* the section's name */
	char *szDestId;        /* "dest_id" */
	char *szDestShare;     /* "dest_share" */
	char *szBkpShares;     /* "bkp_shares" */
	char *szBkpApps;       /* "bkp_apps" */
	char *szLastBkpTime;   /* "last_bkp_time" */
	char *szLastBkpResult; /* "last_bkp_result" */
} QELOLOCALBKPCONF, *PQELOLOCALBKPCONF;

/* Reads every set of bkpType (BACKUP_TYPE_NETBKP, else local) into a new
 * array of record pointers in the order of the file's sections, stored in
 * *pppBkpConf: the number of sets read, which is below the array's section
 * count when a header could not be parsed (the slots left over are NULL).
 * 0 and NULL for a missing or section-less file; -1 (and NULL) on failure.
 * Release with QELOBackupConfFreeAll(array, result, bkpType). */
int QELOBackupConfGetAll(void ***pppBkpConf, int bkpType) SLIB_NOEXCEPT;

/* The number of section header lines of szFile, 0 for a missing file, -1
 * (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_READ_FAILED). */
int QELOBackupConfSectionCount(const char *szFile) SLIB_NOEXCEPT;

/* A new record named szName from the keys of pHash (which may be NULL: every
 * key absent). NULL with ERR_BAD_PARAMETER for a NULL or empty name, with
 * ERR_OUT_OF_MEMORY. */
PQELONETBKPCONF QELONetBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash) SLIB_NOEXCEPT;
PQELOLOCALBKPCONF QELOLocalBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash) SLIB_NOEXCEPT;

/* Writes one set. With a NULL or empty szOldBkpset, or one whose section is
 * not in the file, the set is added as a new section; else the section of
 * szOldBkpset is replaced by the set's, which renames it when the names
 * differ, keeping the keys that the record does not know. 0, or -1
 * (ERR_BAD_PARAMETER for a NULL record, an empty name, a name already taken
 * by an added set, a name that would not read back whole (over
 * BACKUP_SET_NAME_MAX bytes, or that many with a ']' inside), a NULL string
 * of a network set, a line feed or carriage return in the name or a value,
 * a '"' in a value, or a key kept from the section that would read back as
 * another, such as one that begins with a '"'). */
int QELONetBkpConfSetOne(const char *szOldBkpset, const QELONETBKPCONF *pConf) SLIB_NOEXCEPT;
int QELOLocalBkpConfSetOne(const char *szOldBkpset, const QELOLOCALBKPCONF *pConf) SLIB_NOEXCEPT;

/* Release a record and its strings; NULL is allowed. */
void QELONetBkpConfFree(PQELONETBKPCONF pConf) SLIB_NOEXCEPT;
void QELOLocalBkpConfFree(PQELOLOCALBKPCONF pConf) SLIB_NOEXCEPT;
/* Release cBkpset records of the array (NULL slots skipped) and the array;
 * nothing for a NULL array or a count of 0 or below. */
void QELONetBkpConfArrayFree(PQELONETBKPCONF *rgConf, int cBkpset) SLIB_NOEXCEPT;
void QELOLocalBkpConfArrayFree(PQELOLOCALBKPCONF *rgConf, int cBkpset) SLIB_NOEXCEPT;
/* The array release of bkpType (0 or 1); another type is logged and
 * nothing is released. */
void QELOBackupConfFreeAll(void **rgConf, int cBkpset, int bkpType) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
