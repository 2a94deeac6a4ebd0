/* Other processes and the files a process holds, for tests of what the
 * stores share between programs. */
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <functional>
#include <string>
#include <sys/types.h>

namespace qelo::test
{

/* Runs fn in a forked child, as another program using the same files
 * would: true when the child returned true. */
bool InChild(const std::function<bool()> &fn);
/* Runs fn(0) to fn(count - 1) in as many forked children at once, as
 * programs writing the same files together would: true when every child
 * returned true. */
bool InChildren(int count, const std::function<bool(int)> &fn);

/* Whether this process holds the file open (by its path). */
bool HeldOpen(const std::string &path);

/* Waits until the process pid waits for a lock that another holds: blocked
 * in flock or fcntl, or pausing between attempts with the lock folder or a
 * lock file open (any other sleep is no lock wait). false when it waits for
 * a child instead (it went on without meeting the lock) or has not waited
 * after 60 seconds. A test that holds a lock while another process works
 * tests the wait only once this has held, however busy the machine. */
bool WaitsForALock(pid_t pid);

} // namespace qelo::test

#endif
