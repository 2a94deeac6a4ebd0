/* Syncing folders after names in them changed. */
#include "toolkit/dir_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include "replace_internal.h"
#include "toolkit/raii.h"

namespace slib
{

int SyncDir(const char *dir)
{
	UniqueFd fd{open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
	return fd && fsync(fd.get()) == 0 ? 0 : -1;
}

int SyncParentDir(const char *path)
{
	return SyncDir(replace_internal::ParentOf(path).c_str());
}

} // namespace slib
