/* Reading the FIS directory. */
#include "qelo/mtd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "internal/log.h"
#include "toolkit/raii.h"
#include "mtd_internal.h"

using namespace qelo::mtd;

/* The caller sizes its array as 256 bytes an entry. */
static_assert(sizeof(QELOFISENTRY) == QELO_FIS_ENTRY_SIZE, "an in-memory entry is 256 bytes");

int QELOMTDGetPartitionInfo(const char *szDev, QELOFISENTRY *pEntries, int cbEntries,
                            int *pcbOut) noexcept
{
	bool counting = !pEntries && cbEntries == 0;
	if (!szDev || !pcbOut || (!counting && (!pEntries || cbEntries < 1))) {
		slib::SLIBILog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	slib::UniqueFd fd{OpenDevice(szDev, O_RDONLY)};
	if (!fd) {
		slib::SLIBILog(LOG_ERR, "%s(%d): fail to open mtd device, errno = %d", __func__,
		               __LINE__, errno);
		return -1;
	}
	int count = 0;
	for (;;) {
		unsigned char raw[QELO_FIS_ENTRY_SIZE] = {};
		ssize_t got;
		errno = 0;
		do
			got = read(fd.get(), raw, sizeof(raw));
		while (got < 0 && errno == EINTR);
		if (got != static_cast<ssize_t>(sizeof(raw))) {
			slib::SLIBILog(LOG_ERR, "%s(%d): failed to read from %s(errno = %d)",
			               __func__, __LINE__, szDev, errno);
			return -1;
		}
		if (raw[0] == 0xFF)
			break;
		++count;
		if (counting)
			continue;
		if (static_cast<long long>(count) * QELO_FIS_ENTRY_SIZE > cbEntries) {
			slib::SLIBILog(LOG_ERR, "%s(%d): not enough memory", __func__, __LINE__);
			return -1;
		}
		DecodeFisEntry(raw, &pEntries[count - 1]);
	}
	*pcbOut = count * QELO_FIS_ENTRY_SIZE;
	return count;
}
