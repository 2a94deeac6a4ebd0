/* slib/proc.h - running another program without a shell, and pid files. */
#ifndef SLIB_PROC_H
#define SLIB_PROC_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Runs szPath with the arguments a1 to a4 up to the first NULL (argv[0] is
 * szPath), and waits for it. The child starts in a session of its own in
 * "/", with an empty environment, /dev/null as standard input, output and
 * error, no other descriptor of the caller and no lock file held. Returns
 * the exit status 0 to 255 (255 also when szPath cannot be executed, with
 * nothing recorded), or -1 with ERR_BAD_PARAMETER (szPath NULL) or
 * ERR_EXEC_FAILED (fork or wait failed, or the child was killed by a
 * signal). The SIGCHLD action is changed only during the call. */
int SLIBProcExec(const char *szPath, const char *a1, const char *a2, const char *a3,
                 const char *a4) SLIB_NOEXCEPT;

/* The process id at the start of the pid file szPath: 0 when the file does
 * not start with a number that fits a pid, -1 when szPath is NULL or the
 * file cannot be opened (nothing recorded). Never signal a result of 1 or
 * less: 0 and -1 would reach whole process groups, 1 is init. */
int SLIBProcPidFileRead(const char *szPath) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
