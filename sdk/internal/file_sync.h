/* Making a file's name, not only its data, survive a crash. */
#ifndef SDK_INTERNAL_FILE_SYNC_H
#define SDK_INTERNAL_FILE_SYNC_H

namespace qelo
{

/* Syncs the directory that holds path, so that a creation, rename or
 * removal there is on disk. 0, or -1 with errno set (nothing recorded). */
int SyncParentDir(const char *path) noexcept;

} // namespace qelo

#endif
