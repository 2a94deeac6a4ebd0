/* Probing the appliance's lock files from another process. */
#ifndef TESTS_SUPPORT_LOCK_PROBE_H
#define TESTS_SUPPORT_LOCK_PROBE_H

namespace qelo::test
{

/* Whether another process could take the locks (lock_pw, lock_gr, ...
 * of slib/lock.h) exclusive right now, that is, whether no process holds
 * any of them. */
bool OthersCanLock(int locks);

} // namespace qelo::test

#endif
