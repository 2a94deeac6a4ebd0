/* The two fixed sets of partition tables and the working copies. */
#include "updt/flash.h"

#include <cstdio>
#include <cstring>

#include "flash_internal.h"

namespace
{

struct TableSet {
	PATCHINFO rows[UPDT_MAX_ROWS];
	UPDTDEVICE devices[UPDT_MAX_ROWS];
	int count;
	const char *fis_device;
};

constexpr TableSet kNormal = {
        {
                {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
                {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
                {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
                {"AllLib.tgz", "AllLib.tgz", 0, 0, 0, 0, 0, 0},
                {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
                {"qelocfg", "qelocfg", 0, 0, 0, 0, 0, 0},
                {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
                {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
        },
        {
                {"RedBoot", updt::flash::kMtd0},
                {"zImage", "/dev/mtd1"},
                {"rd.gz", "/dev/mtd2"},
                {"AllLib.tgz", "/dev/mtd3"},
                {"vendor", "/dev/mtd4"},
                {"qelocfg", "/dev/mtd5"},
                {"RedBoot Config", "/dev/mtd6"},
                {"FIS Directory", "/dev/mtd7"},
        },
        8,
        "/dev/mtd7",
};

constexpr TableSet kSingleDisk = {
        {
                {"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
                {"zImage", "zImage", 0, 0, 0, 0, 0, 0},
                {"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
                {"vendor", "vendor", 0, 0, 0, 0, 0, 0},
                {"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
                {"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
        },
        {
                {"RedBoot", updt::flash::kMtd0},
                {"zImage", "/dev/mtd1"},
                {"rd.gz", "/dev/mtd2"},
                {"vendor", "/dev/mtd3"},
                {"RedBoot Config", "/dev/mtd4"},
                {"FIS Directory", "/dev/mtd5"},
        },
        6,
        "/dev/mtd5",
};

} // namespace

PATCHINFO gPatchInfo[UPDT_MAX_ROWS + 1];
UPDTDEVICE gDeviceTable[UPDT_MAX_ROWS + 1];
int gcPatchInfo;
char gszDevMtdPartition[10];
uint32_t gEraseBlockSize;

void UPDTSelectTables(int fSingleDisk) noexcept
{
	const TableSet &set = fSingleDisk ? kSingleDisk : kNormal;
	std::memset(gPatchInfo, 0, sizeof(gPatchInfo));
	std::memset(gDeviceTable, 0, sizeof(gDeviceTable));
	for (int i = 0; i < set.count; ++i) {
		gPatchInfo[i] = set.rows[i];
		gDeviceTable[i] = set.devices[i];
	}
	gcPatchInfo = set.count;
	(void) std::snprintf(gszDevMtdPartition, sizeof(gszDevMtdPartition), "%s", set.fis_device);
}
