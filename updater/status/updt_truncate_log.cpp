/* Keeping the update log small. */
#include "updt/status.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "toolkit/shared_dir.h"
#include "status_internal.h"

void UPDTTruncateLog(void) noexcept
{
	/* Emptied through its own descriptor: a symbolic or hard link under the
	 * log's name would have another file emptied. */
	slib::UniqueFd fd{slib::SLIBISharedFileOpen(UPDT_LOG_FILE, O_WRONLY)};
	if (!fd && errno != ENOENT)
		updt::ReportRefusedFile(UPDT_LOG_FILE, errno, __func__, __LINE__);
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0)
		return;
	if (static_cast<int64_t>(st.st_size) > UPDT_LOG_LIMIT && ftruncate(fd.get(), 0) == 0)
		(void) fsync(fd.get());
}
