/* Copying an image onto a partition device. */
#include "updt/flash.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "flash_internal.h"

namespace updt::flash
{

namespace
{

constexpr char kFunc[] = "UPDTCopyFile";

} // namespace

int CopyToDevice(const char *szSrc, const char *szDev, uint64_t limit, uint64_t cbExpected,
                 int cbChunk)
{
	slib::UniqueFd src{open(szSrc, O_RDONLY | O_CLOEXEC)};
	if (!src) {
		syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", __FILE_NAME__, __LINE__,
		       kFunc, szSrc, errno, strerror(errno));
		return -1;
	}
	slib::UniqueFd dev{open(szDev, O_WRONLY | O_CLOEXEC)};
	if (!dev) {
		syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", __FILE_NAME__, __LINE__,
		       kFunc, szDev, errno, strerror(errno));
		return -1;
	}
	slib::MallocPtr<char> buf{static_cast<char *>(malloc(static_cast<size_t>(cbChunk)))};
	if (!buf) {
		syslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", __FILE_NAME__, __LINE__,
		       kFunc, cbChunk, errno, strerror(errno));
		return -1;
	}
	uint64_t copied = 0;
	while (copied < limit) {
		auto want =
		        static_cast<size_t>(std::min<uint64_t>(uint64_t(cbChunk), limit - copied));
		ssize_t n = read(src.get(), buf.get(), want);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", __FILE_NAME__,
			       __LINE__, kFunc, szSrc, errno, strerror(errno));
			return -1;
		}
		if (n == 0)
			break;
		errno = 0;
		if (write(dev.get(), buf.get(), static_cast<size_t>(n)) != n) {
			syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", __FILE_NAME__,
			       __LINE__, kFunc, szDev, errno, strerror(errno));
			return -1;
		}
		copied += static_cast<uint64_t>(n);
		ProgressAdd(static_cast<uint64_t>(n));
	}
	if (dev.Close() != 0) {
		syslog(LOG_ERR, "%s:%d(%s) write file [%s] error: (%d) %s.", __FILE_NAME__,
		       __LINE__, kFunc, szDev, errno, strerror(errno));
		return -1;
	}
	if (copied != cbExpected)
		syslog(LOG_ERR,
		       "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.",
		       __FILE_NAME__, __LINE__, kFunc, szSrc,
		       static_cast<unsigned long long>(copied),
		       static_cast<unsigned long long>(cbExpected), errno, strerror(errno));
	return 0;
}

} // namespace updt::flash

int UPDTCopyFile(const char *szSrc, const char *szDev, uint64_t cbExpected, int cbChunk) noexcept
{
	if (!szSrc || !szDev || cbExpected == 0 || cbChunk <= 0)
		return -1;
	return updt::flash::CopyToDevice(szSrc, szDev, UINT64_MAX, cbExpected, cbChunk);
}
