/* updt/status.h - the updater's status files and its own log.
 *
 * Two small files under /tmp are read while an update runs by the program
 * that shows its progress: the progress file, one line "%c:%d:" plus six
 * blanks (stage letter, percentage or, at the end, the negated exit code),
 * written over the start of the file and never truncated; and the message
 * file, a key=value file whose key "extramsg" holds a text for the user.
 * Both fixed names are opened without following a link and refused unless
 * they are regular files of the running user with no other name. The update log keeps time-stamped
 * lines across runs and is emptied at the start of a run once it exceeds 10000 bytes.
 * A file refused at its name, or that cannot be opened, is told to syslog
 * (LOG_ERR) by the writers below that report nothing to their callers, once
 * per file in a run.
 */
#ifndef UPDATER_UPDT_STATUS_H
#define UPDATER_UPDT_STATUS_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_LOG_FILE "/var/log/qeloupdate.log"
#define UPDT_LOG_LIMIT 10000

/* Writes "%c:%d:" and six blanks over the start of the progress file, taking
 * its lock with retries. A line that cannot be written is lost silently. */
void UPDTSetProgress(char stage, int value) SLIB_NOEXCEPT;

/* Writes szText (no line feed added) from the first byte of szPath, under an
 * exclusive flock; the file is created when missing and never truncated.
 * Without fRetry the lock is tried once, with it 20 more times 337 us apart.
 * The text reaches the file before the lock is released.
 * 0; -1 the file cannot be opened or is not a regular file of ours with one
 * name; -2 no lock;
 * -3 the text cannot be written. */
int UPDTWriteStatusFile(const char *szPath, const char *szText, int fRetry) SLIB_NOEXCEPT;

/* Root's run makes the status file at szPath its own before its first
 * line: an entry there that the writers would refuse (another user's file,
 * a link, a FIFO, a second name of a file), which would hide every outcome
 * of the run from its reader, is set aside (SLIBISetAside, logged) as the
 * lock folder is. 0 when the name is free or holds a file of ours; -1 when
 * the entry stays (not root, or it cannot be moved). */
int UPDTClaimStatusFile(const char *szPath) SLIB_NOEXCEPT;

/* Writes "key=\"value\"" without a line feed over the start of the message
 * file. Kept for other programs; the updater itself sets the message with
 * UPDTSetExtraMessage. Null arguments do nothing. */
void UPDTSetMessage(const char *szKey, const char *szValue) SLIB_NOEXCEPT;

/* Sets the key "extramsg" of the message file to szText through the core's
 * key=value writer (line format "%s=\"%s\"\n"), refusing a message file that
 * is not a regular file of ours with one name. 0, or -1. */
int UPDTSetExtraMessage(const char *szText) SLIB_NOEXCEPT;

/* Appends "<local time>\t<text>" and a line feed to the update log, created
 * when missing; the time part is empty when the local time cannot be had.
 * A log that is not a regular file with one name (a link, symbolic or hard)
 * is not written. Null does nothing; failures are not reported. */
void UPDTWriteLog(const char *szText) SLIB_NOEXCEPT;

/* A failure of a step that the update goes on after (a pre-flash
 * conversion, a step of the configuration stage): syslog(iPriority, ...),
 * and counted, so that the step can be named in the update log. */
void UPDTStepError(int iPriority, const char *szFormat, ...) SLIB_NOEXCEPT
        __attribute__((format(printf, 2, 3)));
/* The step failures counted so far in this process. */
int UPDTStepErrorCount(void) SLIB_NOEXCEPT;
/* Appends "Failed step: <szStep>. The update has to be run again." to the
 * update log: an update that goes on to its end after a failed step still
 * says so before its last line. */
void UPDTLogFailedStep(const char *szStep) SLIB_NOEXCEPT;

/* Empties the update log when it is larger than UPDT_LOG_LIMIT bytes and is
 * a regular file of ours with one name (a link is neither followed nor
 * emptied). */
void UPDTTruncateLog(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#ifdef __cplusplus
namespace updt
{

/* Runs a step that the update goes on after, and names it in the update
 * log (UPDTLogFailedStep) when it counted a failure (UPDTStepError). */
template <class Step>
void RunStep(const char *szStep, Step run)
{
	const int before = UPDTStepErrorCount();
	run();
	if (UPDTStepErrorCount() != before)
		UPDTLogFailedStep(szStep);
}

} // namespace updt
#endif

#endif
