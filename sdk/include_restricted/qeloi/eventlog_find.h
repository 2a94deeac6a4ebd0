/* qeloi/eventlog_find.h - whether the system event log holds an event.
 *
 * The ring file is read as the writers of qelo/eventlog.h lay it out, and
 * only its live records count. The updater asks it before it writes an
 * event that a run cut short may already have written. Never installed;
 * only the updater links it.
 */
#ifndef QELOI_EVENTLOG_FIND_H
#define QELOI_EVENTLOG_FIND_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Whether a live record of the system class's file (the "syslogfile" of
 * "/etc/qelolog.conf", else "/var/log/qelosys.log") has the event id
 * uEventId and the first text szText1: 1, or 0 (also for a missing or
 * empty file, or one that holds no ring), or -1 (ERR_BAD_PARAMETER,
 * ERR_OPEN_FAILED for a file that cannot be opened or is no regular file,
 * ERR_READ_FAILED, ERR_BAD_RECORD for a ring whose records cannot be
 * followed). Uses a process-wide buffer: one thread at a time. */
int QELOLogSysEventFind(uint32_t uEventId, const char *szText1) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
