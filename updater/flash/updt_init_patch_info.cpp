/* Building the patch table from the FIS directory and the patch's images. */
#include "updt/flash.h"

#include <mtd/mtd-user.h>
#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

namespace
{

/* The function the log lines of every step name. */
constexpr char kFunc[] = "UPDTInitPatchInfo";

/* The erase block size, from the FIS directory's device. */
int ReadEraseBlockSize()
{
	const char *fis = SzUPDTGetDeviceByName("FIS Directory");
	mtd_info_user info{};
	if (!fis || QELOMTDGetDeviceInfo(fis, &info, sizeof(info)) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to get device info", kFunc, __LINE__);
		return -1;
	}
	gEraseBlockSize = info.erasesize;
	if (gEraseBlockSize == 0) {
		syslog(LOG_ERR, "%s(%d): gEraseBlockSize == 0", kFunc, __LINE__);
		return -1;
	}
	return 0;
}

/* The flash the directory describes, from the kernel's partition to the end
 * of the directory's: its size into *flash_size, its bounds into g_flash. */
int ReadFlashBounds(const QELOFISENTRY *entries, int count, uint32_t *flash_size)
{
	uint32_t dir_base = 0, dir_size = 0, kernel_base = 0;
	for (int i = 0; i < count; ++i) {
		if (NameEquals(entries[i].name, "FIS Directory")) {
			dir_base = entries[i].flash_base;
			dir_size = entries[i].size;
		} else if (NameEquals(entries[i].name, "zImage")) {
			kernel_base = entries[i].flash_base;
		}
	}
	if (dir_size == 0 || dir_base <= kernel_base) {
		syslog(LOG_ERR, "%s(%d): ulAddrMtd7 = %lx, ulAddrMtd0 = %lx, ulSizeMtd7 = %lx",
		       kFunc, __LINE__, static_cast<unsigned long>(dir_base),
		       static_cast<unsigned long>(kernel_base),
		       static_cast<unsigned long>(dir_size));
		syslog(LOG_ERR, "%s(%d): flashsize == 0", kFunc, __LINE__);
		return -1;
	}
	*flash_size = dir_base - kernel_base + dir_size;
	if (*flash_size == 0) {
		syslog(LOG_ERR, "%s(%d): flashsize == 0", kFunc, __LINE__);
		return -1;
	}
	syslog(LOG_ERR, "flashsize = 0x%08X, eraseblock = 0x%08X", *flash_size, gEraseBlockSize);
	g_flash = {kernel_base, uint64_t{dir_base} + dir_size};
	return 0;
}

/* Every row of the patch table from its partition's entry and image; the
 * erase blocks their data needs into *total. */
int FillRows(const QELOFISENTRY *entries, int count, int64_t *total)
{
	for (int i = 0; i < gcPatchInfo; ++i) {
		PATCHINFO &row = gPatchInfo[i];
		int idx = GetIdxByName(row.part, entries, count);
		if (idx < 0) {
			syslog(LOG_ERR, "%s(%d): get idx of partition %d [%s] fail", kFunc,
			       __LINE__, i, row.part);
			return -1;
		}
		int64_t nblock = FillRow(kFunc, __LINE__, row, entries[idx], "part");
		if (nblock < 0)
			return -1;
		*total += nblock;
	}
	return 0;
}

} // namespace

int UPDTInitPatchInfo(const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!pEntries || count < 1) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	uint32_t flash_size = 0;
	int64_t total = 0;
	if (ReadEraseBlockSize() != 0 || ReadFlashBounds(pEntries, count, &flash_size) != 0 ||
	    FillRows(pEntries, count, &total) != 0)
		return -1;
	if (total > flash_size / gEraseBlockSize) {
		syslog(LOG_ERR, "%s(%d): the binary size exceeds flash size limit(total = %lld)",
		       __func__, __LINE__, static_cast<long long>(total));
		return -1;
	}
	return 0;
}
