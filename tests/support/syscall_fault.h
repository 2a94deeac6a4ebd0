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

/* As WithFailingSyscall, for the calls of nr only whose argument arg (from
 * 0) has a bit of mask set in its low 32 bits: an open with one flag, for
 * one. */
bool WithFailingSyscallFlag(long nr, int arg, unsigned mask, int err,
                            const std::function<bool()> &fn);

/* What fn met in WithNthSyscallFailing. */
enum class NthFault {
	kFailed,     /* fn returned false */
	kPassed,     /* fn returned true after the nth call had failed */
	kNotReached, /* fn returned true and made fewer than nth calls */
};

/* Runs fn in a forked child in which only the nth call (from 1) of the
 * system call nr in the calling thread fails with err; the others reach
 * the kernel. For failing each step of a path in turn. */
NthFault WithNthSyscallFailing(long nr, int nth, int err, const std::function<bool()> &fn);

/* As WithNthSyscallFailing, with count calls from the nth on failing: a
 * step that retries a failed call by other means (a link by a second
 * path) fails whole, and the calls after it pass. */
NthFault WithSyscallsFailing(long nr, int nth, int count, int err, const std::function<bool()> &fn);

/* Runs fn(n) with the nth read(2) failing with EIO, for n = 1, 2, ... until
 * a run makes fewer than n reads; a run whose fn returns false fails the
 * test, naming the read, and ends the loop. The number of runs made. */
int ForEachFailingRead(const std::function<bool(int nth)> &fn);

} // namespace qelo::test

#endif
