/* Keeping the update log small. */
#include "updt/status.h"

#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "toolkit/shared_dir.h"

void UPDTTruncateLog(void) noexcept
{
	/* Emptied through its own descriptor: a symbolic or hard link under the
	 * log's name would have another file emptied. */
	slib::UniqueFd fd{slib::SLIBISharedFileOpen(UPDT_LOG_FILE, O_WRONLY)};
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0)
		return;
	if (static_cast<int64_t>(st.st_size) > UPDT_LOG_LIMIT && ftruncate(fd.get(), 0) == 0)
		(void) fsync(fd.get());
}
