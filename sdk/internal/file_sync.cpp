/* Syncing directories after their names changed. */
#include "internal/file_sync.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "toolkit/raii.h"

namespace qelo
{

int SyncParentDir(const char *path) noexcept
{
	std::string dir(path);
	size_t slash = dir.rfind('/');
	dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
	slib::UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	return fd ? fsync(fd.get()) : -1;
}

} // namespace qelo
