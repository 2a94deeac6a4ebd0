/* Helpers shared by the MTD module's operations. */
#include "mtd_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

#include "internal/log.h"

namespace qelo::mtd
{

int OpenDevice(const char *szDev, int flags)
{
	int fd;
	do
		fd = open(szDev, flags | O_CLOEXEC);
	while (fd < 0 && errno == EINTR);
	return fd;
}

int OpenForRequest(const char *szFunc, int line, const char *szDev)
{
	int fd = OpenDevice(szDev, O_RDWR);
	if (fd < 0)
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to open mtd device %s, errno = %d", szFunc,
		               line, szDev, errno);
	return fd;
}

int InfoForRequest(const char *szFunc, int line, const char *szDev, int fd, mtd_info_user *info)
{
	if (Request(fd, MEMGETINFO, info) == 0)
		return 0;
	slib::SLIBILog(LOG_ERR, "%s(%d): Could not get MTD device info for %s, errno = %d", szFunc,
	               line, szDev, errno);
	return -1;
}

int Request(int fd, unsigned long request, void *arg)
{
	int r;
	do
		r = ioctl(fd, request, arg);
	while (r < 0 && errno == EINTR);
	return r;
}

void DecodeFisEntry(const unsigned char *raw, QELOFISENTRY *entry)
{
	std::memcpy(entry->name, raw, QELO_FIS_NAME_SIZE);
	entry->flash_base = slib::LoadLE32(raw + 16);
	entry->mem_base = slib::LoadLE32(raw + 20);
	entry->size = slib::LoadLE32(raw + 24);
	entry->entry_point = slib::LoadLE32(raw + 28);
	entry->data_length = slib::LoadLE32(raw + 32);
	std::memcpy(entry->padding, raw + 36, sizeof(entry->padding));
	entry->desc_cksum = slib::LoadLE32(raw + 248);
	entry->file_cksum = slib::LoadLE32(raw + 252);
}

} // namespace qelo::mtd
