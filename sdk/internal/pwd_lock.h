/* The lock that the system's own account tools take around their changes
 * of /etc/passwd, /etc/shadow and /etc/group: "/etc/.pwd.lock", through
 * the C library's lckpwdf. The SDK holds it from the moment a change reads
 * those files until their new copies are renamed into place, so that a
 * tool such as useradd never writes them in between (its account would be
 * lost) and never reads them half changed. */
#ifndef SDK_INTERNAL_PWD_LOCK_H
#define SDK_INTERNAL_PWD_LOCK_H

namespace qelo
{

/* Takes it, waiting as lckpwdf does (15 seconds); holds are counted per
 * process, since the lock belongs to the process and lckpwdf refuses a
 * second take. 0; -1 (nothing held). */
int AccountFilesLock() noexcept;
/* Drops one hold; the last one releases the lock. */
void AccountFilesUnlock() noexcept;

} // namespace qelo

#endif
