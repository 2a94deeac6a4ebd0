/* Building the patch table from the FIS directory and the patch's images. */
#include "updt/flash.h"

#include <mtd/mtd-user.h>
#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

int UPDTInitPatchInfo(const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!pEntries || count < 1) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	const char *fis = SzUPDTGetDeviceByName("FIS Directory");
	mtd_info_user info{};
	if (!fis || QELOMTDGetDeviceInfo(fis, &info, sizeof(info)) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to get device info", __func__, __LINE__);
		return -1;
	}
	gEraseBlockSize = info.erasesize;
	if (gEraseBlockSize == 0) {
		syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", __func__, __LINE__);
		return -1;
	}

	uint32_t dir_base = 0, dir_size = 0, kernel_base = 0;
	for (int i = 0; i < count; ++i) {
		if (NameEquals(pEntries[i].name, "FIS Directory")) {
			dir_base = pEntries[i].flash_base;
			dir_size = pEntries[i].size;
		} else if (NameEquals(pEntries[i].name, "zImage")) {
			kernel_base = pEntries[i].flash_base;
		}
	}
	if (dir_size == 0 || dir_base <= kernel_base) {
		syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx",
		       __func__, __LINE__, static_cast<unsigned long>(dir_base),
		       static_cast<unsigned long>(kernel_base),
		       static_cast<unsigned long>(dir_size));
		syslog(LOG_ERR, "%s(%d): flashsize == 0", __func__, __LINE__);
		return -1;
	}
	uint32_t flash_size = dir_base - kernel_base + dir_size;
	if (flash_size == 0) {
		syslog(LOG_ERR, "%s(%d): flashsize == 0", __func__, __LINE__);
		return -1;
	}
	syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", flash_size, gEraseBlockSize);
	g_flash = {kernel_base, uint64_t{dir_base} + dir_size};

	int64_t total = 0;
	for (int i = 0; i < gcPatchInfo; ++i) {
		PATCHINFO &row = gPatchInfo[i];
		int idx = GetIdxByName(row.part, pEntries, count);
		if (idx < 0) {
			syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", __func__,
			       __LINE__, i, row.part);
			return -1;
		}
		int64_t nblock = FillRow(__func__, __LINE__, row, pEntries[idx], "part");
		if (nblock < 0)
			return -1;
		total += nblock;
	}
	if (total > flash_size / gEraseBlockSize) {
		syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %lld)",
		       __func__, __LINE__, static_cast<long long>(total));
		return -1;
	}
	return 0;
}
