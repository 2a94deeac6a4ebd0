#include "support/syscall_fault.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <future>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include "support/process.h"

namespace qelo::test
{

namespace
{

/* Installs a filter that lets every call but those of nr through and runs
 * the calls of nr through tail, which ends in a return: the result of the
 * seccomp call made with flags. */
long InstallTail(long nr, std::vector<sock_filter> tail, unsigned flags)
{
	std::vector<sock_filter> code = {
	        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
	        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
	        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 1, 0),
	        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
	};
	code.insert(code.end(), tail.begin(), tail.end());
	sock_fprog prog = {static_cast<unsigned short>(code.size()), code.data()};
	if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
		return -1;
	return syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, flags, &prog);
}

/* Gives every call of nr the action (a SECCOMP_RET_* value). */
long InstallFor(long nr, unsigned action, unsigned flags)
{
	return InstallTail(nr, {BPF_STMT(BPF_RET | BPF_K, action)}, flags);
}

unsigned FailWith(int err)
{
	return SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA);
}

bool InstallFilter(long nr, int err)
{
	return InstallFor(nr, FailWith(err), 0) == 0;
}

/* A filter that hands every call of nr to the listener it returns (-1 on
 * failure). */
int InstallListener(long nr)
{
	return static_cast<int>(
	        InstallFor(nr, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER));
}

/* Answers the calls handed to the listener: count calls from the nth on
 * fail with err, the others go on to the kernel. Ends with the process. */
void Answer(std::future<int> listener, int nth, int count, int err, std::atomic<int> *calls)
{
	const int fd = listener.get();
	if (fd < 0)
		return;
	for (;;) {
		seccomp_notif req = {};
		if (ioctl(fd, SECCOMP_IOCTL_NOTIF_RECV, &req) != 0)
			continue;
		seccomp_notif_resp resp = {};
		resp.id = req.id;
		if (int at = ++*calls; at >= nth && at < nth + count)
			resp.error = -err;
		else
			resp.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
		(void) ioctl(fd, SECCOMP_IOCTL_NOTIF_SEND, &resp);
	}
}

} // namespace

NthFault WithNthSyscallFailing(long nr, int nth, int err, const std::function<bool()> &fn)
{
	return WithSyscallsFailing(nr, nth, 1, err, fn);
}

NthFault WithSyscallsFailing(long nr, int nth, int count, int err, const std::function<bool()> &fn)
{
	pid_t pid = fork();
	if (pid == 0) {
		std::atomic<int> calls{0};
		std::promise<int> listener;
		/* Started before the filter, so that its own calls pass. */
		std::thread answer(Answer, listener.get_future(), nth, count, err, &calls);
		answer.detach();
		const int fd = InstallListener(nr);
		listener.set_value(fd);
		if (fd < 0)
			_exit(1);
		const bool ok = fn();
		_exit(!ok ? 1 : calls >= nth ? 0 : 2);
	}
	int status = 0;
	if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
		return NthFault::kFailed;
	switch (WEXITSTATUS(status)) {
	case 0:
		return NthFault::kPassed;
	case 2:
		return NthFault::kNotReached;
	default:
		return NthFault::kFailed;
	}
}

int ForEachFailingRead(const std::function<bool(int nth)> &fn)
{
	int n = 1;
	for (;; n++) {
		NthFault r = WithNthSyscallFailing(__NR_read, n, EIO, [&] { return fn(n); });
		if (r == NthFault::kNotReached)
			return n;
		if (r == NthFault::kFailed) {
			ADD_FAILURE() << "read " << n;
			return n;
		}
	}
}

bool WithFailingSyscall(long nr, int err, const std::function<bool()> &fn)
{
	return InChild([&] { return InstallFilter(nr, err) && fn(); });
}

bool WithFailingSyscallFlag(long nr, int arg, unsigned mask, int err,
                            const std::function<bool()> &fn)
{
	/* The low word of the argument (x86-64 is little-endian). */
	const unsigned at = unsigned(offsetof(seccomp_data, args) + 8 * size_t(arg));
	return InChild([&] {
		return InstallTail(nr,
		                   {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, at),
		                    BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, mask, 0, 1),
		                    BPF_STMT(BPF_RET | BPF_K, FailWith(err)),
		                    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)},
		                   0) == 0 &&
		       fn();
	});
}

} // namespace qelo::test
