/* Failing one system call, for the error paths that real files never take. */
#ifndef TESTS_SUPPORT_SYSCALL_FAULT_H
#define TESTS_SUPPORT_SYSCALL_FAULT_H

#include <functional>

namespace qelo::test
{

/* Runs fn in a forked child in which every call of the system call nr (a
 * __NR_ number) fails with err without reaching the kernel; true when fn
 * returned true there. */
bool WithFailingSyscall(long nr, int err, const std::function<bool()> &fn);

} // namespace qelo::test

#endif
