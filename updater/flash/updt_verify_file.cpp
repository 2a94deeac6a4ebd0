/* Comparing a partition device with the image written onto it. */
#include "updt/flash.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "toolkit/raii.h"
#include "flash_internal.h"

using namespace updt::flash;

int UPDTVerifyFile(const char *szSrc, const char *szDev, uint64_t cbExpected, int cbChunk) noexcept
{
	if (!szSrc || !szDev || cbExpected == 0 || cbChunk <= 0)
		return -1;
	slib::UniqueFd src{open(szSrc, O_RDONLY | O_CLOEXEC)};
	slib::UniqueFd dev{src ? open(szDev, O_RDONLY | O_CLOEXEC) : -1};
	if (!src || !dev) {
		syslog(LOG_ERR, "%s:%d(%s) open [%s] error: (%d) %s.", __FILE_NAME__, __LINE__,
		       __func__, src ? szDev : szSrc, errno, strerror(errno));
		return -1;
	}
	auto size = static_cast<size_t>(cbChunk);
	slib::MallocPtr<char> file_buf{static_cast<char *>(malloc(size))};
	slib::MallocPtr<char> dev_buf{static_cast<char *>(malloc(size))};
	if (!file_buf || !dev_buf) {
		syslog(LOG_ERR, "%s:%d(%s) malloc [%d] fail: (%d) %s.", __FILE_NAME__, __LINE__,
		       __func__, cbChunk, errno, strerror(errno));
		return -1;
	}
	uint64_t offset = 0;
	for (;;) {
		ssize_t n = ReadFull(src.get(), file_buf.get(), size);
		if (n < 0) {
			syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", __FILE_NAME__,
			       __LINE__, __func__, szSrc, errno, strerror(errno));
			return -1;
		}
		if (n == 0)
			break;
		errno = 0;
		if (ReadFull(dev.get(), dev_buf.get(), static_cast<size_t>(n)) != n) {
			syslog(LOG_ERR, "%s:%d(%s) read file [%s] error: (%d) %s.", __FILE_NAME__,
			       __LINE__, __func__, szDev, errno, strerror(errno));
			return -1;
		}
		if (std::memcmp(file_buf.get(), dev_buf.get(), static_cast<size_t>(n)) != 0) {
			syslog(LOG_ERR,
			       "%s:%d(%s) compare file [%s] vs [%s] error at offset 0x%llX",
			       __FILE_NAME__, __LINE__, __func__, szSrc, szDev,
			       static_cast<unsigned long long>(offset));
			return -1;
		}
		offset += static_cast<uint64_t>(n);
		ProgressAdd(static_cast<uint64_t>(n));
	}
	if (offset != cbExpected)
		syslog(LOG_ERR,
		       "%s:%d(%s) read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.",
		       __FILE_NAME__, __LINE__, __func__, szSrc,
		       static_cast<unsigned long long>(offset),
		       static_cast<unsigned long long>(cbExpected), errno, strerror(errno));
	return 0;
}
