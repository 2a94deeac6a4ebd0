#include "support/lock_probe.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <shadow.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/lock.h"
#include "support/process.h"

namespace qelo::test
{

bool OthersCanLock(int locks)
{
	return InChild([locks] {
		(void) SLIBFileLockCloseAll();
		return ErrSLIBFileLock(locks | LOCK_EX | LOCK_NB, 0) == 0;
	});
}

ToolsLockHolder::ToolsLockHolder()
{
	int ready[2], order[2];
	if (pipe(ready) != 0 || pipe(order) != 0)
		std::abort();
	pid_ = fork();
	if (pid_ == 0) {
		const bool held = lckpwdf() == 0;
		char c = 0;
		(void) !write(ready[1], &c, 1);
		char then[4096] = {};
		const ssize_t n = read(order[0], then, sizeof then - 1);
		const bool released = held && n > 0 && ulckpwdf() == 0;
		_exit(released && (n == 1 || std::system(then + 1) == 0) ? 0 : 1);
	}
	close(ready[1]);
	close(order[0]);
	char c = 0;
	if (pid_ < 0 || read(ready[0], &c, 1) != 1)
		std::abort();
	close(ready[0]);
	order_ = order[1];
}

ToolsLockHolder::~ToolsLockHolder()
{
	if (pid_ > 0)
		(void) Release();
}

bool ToolsLockHolder::Release(const char *then)
{
	std::string order = std::string("x") + (then ? then : "");
	const bool sent = write(order_, order.data(), order.size()) == ssize_t(order.size());
	close(order_);
	int status = -1;
	const bool ended = waitpid(pid_, &status, 0) == pid_;
	pid_ = -1;
	return sent && ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qelo::test
