/* The lock that the system's own account tools take around their changes
 * of /etc/passwd, /etc/shadow and /etc/group: a write lock (fcntl) of the
 * whole of "/etc/.pwd.lock", as the C library's lckpwdf takes it. The SDK
 * holds it from the moment a change reads those files until their new
 * copies are renamed into place, so that a tool such as useradd never
 * writes them in between (its account would be lost) and never reads them
 * half changed. It is taken before the named lock families (lock_pw,
 * lock_gr, ...), never while waiting with them held: a tool that holds it
 * for long (vipw) delays the SDK's changes, never its look-ups. */
#ifndef SDK_INTERNAL_PWD_LOCK_H
#define SDK_INTERNAL_PWD_LOCK_H

namespace qelo
{

/* Takes it, waiting as lckpwdf does (15 seconds), but never blocked in the
 * open of the file and never through a link; holds are counted per
 * process, since the lock belongs to the process. 0; -1 (nothing held),
 * logged. */
int AccountFilesLock() noexcept;
/* The same without waiting: -1 (logged) at once when another holds it. */
int AccountFilesTryLock() noexcept;
/* Drops one hold; the last one releases the lock. */
void AccountFilesUnlock() noexcept;

} // namespace qelo

#endif
