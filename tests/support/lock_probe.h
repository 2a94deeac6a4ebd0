/* Probing the appliance's lock files from another process. */
#ifndef TESTS_SUPPORT_LOCK_PROBE_H
#define TESTS_SUPPORT_LOCK_PROBE_H

namespace qelo::test
{

/* Whether another process could take the locks (lock_pw, lock_gr, ...
 * of slib/lock.h) exclusive right now, that is, whether no process holds
 * any of them. */
bool OthersCanLock(int locks);

/* A child process holding the system tools' lock (as their lckpwdf takes
 * it) from the construction on, until Release. */
class ToolsLockHolder
{
public:
	ToolsLockHolder();
	~ToolsLockHolder();
	ToolsLockHolder(const ToolsLockHolder &) = delete;
	ToolsLockHolder &operator=(const ToolsLockHolder &) = delete;
	/* Lets the lock go; then the child runs then (a shell command) when
	 * given. Whether the child held the lock, let it go and ran then
	 * with success. */
	bool Release(const char *then = nullptr);

private:
	int pid_ = -1, order_ = -1;
};

} // namespace qelo::test

#endif
