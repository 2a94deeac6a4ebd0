/* qelo/crontab.h - scheduled commands in the system crontab.
 *
 * A job is one line of "/etc/crontab", identified by its command text:
 *
 *     MINUTE <tab> HOUR <tab> * <tab> * <tab> WEEKDAYS <tab> root <tab> COMMAND
 *
 * HOUR is "%d" for one run a day, or "%d-%d/%d" (start, end, step); WEEKDAYS
 * is "*" for every day, else the cron day numbers (0 Sunday to 6 Saturday)
 * joined by ",". A command's line is the first non-comment line that holds
 * the command text as a whole: preceded by the line's start or a blank and
 * followed by the line's end or a blank, so that a line running the command
 * with arguments is its own and "/usr/bin/backup" never takes the line of
 * "/usr/bin/backup-photos". Every writer of the
 * crontab holds its lock file "/etc/crontab.lock" exclusively from its read
 * to its rename (waiting up to about 30 seconds: ERR_LOCK_FAILED), so that
 * no change is lost to another; every change replaces the file whole, its
 * owner and mode kept, and ends with SIGHUP to the cron daemon named in
 * "/var/run/crond.pid" (a failed signal is logged and does not undo the
 * change; a pid of 1 or less is never signalled). Failures are logged at
 * LOG_ERR and recorded in the error state; on a failure the crontab is
 * unchanged and no signal is sent.
 */
#ifndef QELO_CRONTAB_H
#define QELO_CRONTAB_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef struct _tag_QELOSCHEDULE_ {
	unsigned int uWeekDayMask; /* bit i: cron weekday i; 0x7F every day */
	int iHourStart;            /* first (or only) hour, 0 to 23 */
	int iHourStep;             /* hours between runs, 0 once a day */
	int iHourEnd;              /* last hour, 0 to 23 */
	int iMinute;               /* 0 to 59 */
	int cRunPerDay;            /* filled by QELOScheduleGet only */
	char szCommand[1024];
} QELOSCHEDULE, *PQELOSCHEDULE;

/* Reads the schedule of szCommand's line into *pSched: 1 found and parsed,
 * 0 with ERR_NOT_FOUND when no line holds the command, -1 on failure
 * (ERR_BAD_PARAMETER for a missing argument or an empty command, the
 * reader's code, or a line that is not a schedule, with fields of *pSched
 * possibly filled). The
 * record's szCommand receives the line's command field (the rest of the
 * line after "root"); cRunPerDay is 1 without a step, else
 * (end - start) / step + 1. */
int QELOScheduleGet(const char *szCommand, PQELOSCHEDULE pSched) SLIB_NOEXCEPT;

/* Validates *pSched (a weekday among bits 0 to 6, hours 0 to 23 with start
 * <= end, step 0 to 23, minute 0 to 59) and writes its line, replacing the
 * command's line or appending one. 0, or -1 (ERR_BAD_PARAMETER for a record
 * out of range, an empty command or one holding a line feed; a writer's
 * code). */
int QELOScheduleSet(PQELOSCHEDULE pSched) SLIB_NOEXCEPT;

/* Removes szCommand's line; no line is no failure. 0, or -1
 * (ERR_BAD_PARAMETER for a NULL or empty command or one with a line feed). */
int QELOScheduleRemove(const char *szCommand) SLIB_NOEXCEPT;

/* The writer behind Set and Remove: with szLine (no line feed) it replaces
 * szCommand's line, or appends szLine at the end when there is none; with a
 * NULL szLine it deletes szCommand's line. Then it signals the cron daemon.
 * An existing line of 128 characters or more cannot be looked up, so it is
 * never replaced (-1, ERR_BUFFER_TOO_SMALL). 0, or -1. */
int QELOCrontabUpdate(const char *szCommand, const char *szLine) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
