/* qelo/eventlog.h - the appliance's event log: one ring file per class.
 *
 * "/etc/qelolog.conf" names each class's file and size limit (written with
 * the defaults when missing). A ring file starts with a 16-byte header: the
 * bytes "QELO", a reserved word, the offset of the oldest record (head) and
 * of the next free byte (tail), little-endian. Records follow, each led by
 * its 16-bit length; when a new record does not fit before the limit the
 * oldest ones are dropped and writing wraps to offset 16, behind a 2-byte
 * zero end mark. Writers serialise on an exclusive flock of the file (ten
 * tries a second apart, then without it). A ring whose header or record
 * lengths cannot be followed is reported in syslog and started anew; it is
 * never read outside the file. Log lines go to syslog at LOG_ERR.
 */
#ifndef QELO_EVENTLOG_H
#define QELO_EVENTLOG_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Event classes; class 2 is written into the system log, 4 is refused. */
#define QELOLOG_SYS 1
#define QELOLOG_MAN 2
#define QELOLOG_CONN 3
#define QELOLOG_BKP 5
#define QELOLOG_COPY 6
#define QELOLOG_NETBKP 7
#define QELOLOG_SUR 8

/* Appends an event {level, event id, program name, acting user, time, four
 * texts} to the class's file; a NULL text is stored empty, an empty one as
 * a blank. The acting user is $USERNAME, else the user of the effective
 * uid, "root" written as "admin". Applies the class's size limit first
 * (shrinking the file when it is over it); a size too small for a ring
 * holding this event (0, negative, not a number, or just too small) stands
 * for the built-in one. A class file that is a symbolic link or has another
 * name is not written. 0, or -1 (ERR_BAD_PARAMETER for a bad class;
 * ERR_BAD_RECORD, before anything is dropped, for texts over the 16-bit
 * record length or a record that neither the set size nor the built-in one
 * holds; ERR_OPEN_FAILED, ERR_WRITE_FAILED, ERR_OUT_OF_MEMORY). Uses
 * process-wide buffers: one thread at a time. */
int QELOLogSet1(int iClass, int iLevel, uint32_t uEventId, const char *szText1, const char *szText2,
                const char *szText3, const char *szText4) SLIB_NOEXCEPT;
/* Writes "/etc/qelolog.conf" with the default files and limits of 65536,
 * whole, in place of a regular file or none. 0, or -1 (ERR_OPEN_FAILED,
 * also for a symbolic link or anything else at the name, which stays;
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED; the file then stays as it was). */
int QELOLogSetLogConf(void) SLIB_NOEXCEPT;
/* Shrinks the class's built-in file ("/var/log/qelosys.log", ...) to at
 * most iSize bytes, dropping its oldest records and leaving an unwrapped
 * ring, replaced with rename(). 0 also for a missing file, a file within
 * the limit or a class without a file; -1 (ERR_OPEN_FAILED,
 * ERR_WRITE_FAILED, ERR_RENAME_FAILED). */
int QELOLogChangeSize(int32_t iSize, int iClass) SLIB_NOEXCEPT;
/* One write() of cb bytes; a failure is logged. write()'s result. */
int QELOLogWriteByte(int fd, const void *pBytes, int cb) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
