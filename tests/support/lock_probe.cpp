#include "support/lock_probe.h"

#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "slib/lock.h"

namespace qelo::test
{

bool OthersCanLock(int locks)
{
	pid_t pid = fork();
	if (pid == 0) {
		(void) SLIBFileLockCloseAll();
		_exit(ErrSLIBFileLock(locks | LOCK_EX | LOCK_NB, 0) == 0 ? 0 : 1);
	}
	int status = -1;
	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return false;
	return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace qelo::test
