/* Making a file's name, not only its data, survive a crash: a creation,
 * rename or removal is on disk once the folder that holds the name is
 * synced. */
#ifndef TOOLKIT_DIR_SYNC_H
#define TOOLKIT_DIR_SYNC_H

namespace slib
{

/* Syncs the folder dir. 0, or -1 with errno. */
int SyncDir(const char *dir);

/* Syncs the folder that holds path. 0, or -1 with errno. */
int SyncParentDir(const char *path);

} // namespace slib

#endif
