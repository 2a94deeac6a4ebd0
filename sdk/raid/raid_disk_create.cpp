#include "qelo/raid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "raid_internal.h"

namespace
{
constexpr char kSrc[] = "raid_disk_create";

/* First line of szFile, newline kept. */
int RaidDiskReadLine(const char *szFile, char *szBuf, int cbBuf)
{
	if (!szFile || !szBuf || cbBuf <= 0) {
		RAID_LOG("parameter error");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	slib::StdioFile fp{std::fopen(szFile, "re")};
	if (!fp) {
		RAID_LOG("Failed to fopen %s, errno=%m", szFile);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (!std::fgets(szBuf, cbBuf, fp.get())) {
		RAID_LOG("Failed to fgets %s, errno=%m", szFile);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

/* Reads <dir>/<name>; logs the file on failure (the caller logs the dir). */
int ReadMemberFile(const char *szDir, const char *szName, char *szBuf, int cbBuf)
{
	char path[4096];
	std::snprintf(path, sizeof(path), "%s/%s", szDir, szName);
	if (RaidDiskReadLine(path, szBuf, cbBuf) == 0)
		return 0;
	RAID_LOG("Failed to get status from %s, errno=0X%X", path, SLIBErrGet());
	return -1;
}

/* The member's state from its sysfs files, tested in this order. */
int MemberState(const char *szDir, int *piState)
{
	char state[32];
	if (ReadMemberFile(szDir, "state", state, sizeof(state)) != 0)
		return -1;
	if (std::strstr(state, "faulty")) {
		*piState = QELO_RAID_DISK_FAULTY;
	} else if (std::strstr(state, "error")) {
		*piState = QELO_RAID_DISK_ERROR;
	} else if (std::strstr(state, "spare") && !std::strstr(state, "in_sync")) {
		char slot[32];
		if (ReadMemberFile(szDir, "slot", slot, sizeof(slot)) != 0)
			return -1;
		*piState = std::strstr(slot, "none") ? QELO_RAID_DISK_SPARE_NO_SLOT
		                                     : QELO_RAID_DISK_SPARE;
	} else {
		*piState = QELO_RAID_DISK_IN_SYNC;
	}
	return 0;
}
} // namespace

int QELORaidDiskCreate(const char *szDir, QELORAIDDISK **ppDisk) noexcept
{
	if (!szDir || !ppDisk)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::MallocPtr<QELORAIDDISK> disk{
	        static_cast<QELORAIDDISK *>(std::calloc(1, sizeof(QELORAIDDISK)))};
	if (!disk) {
		RAID_LOG("Failed to calloc, errno=%m");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	const char *name = std::strstr(szDir, "dev-");
	if (!name) {
		RAID_LOG("Failed to strstr %s, errno=%m", szDir);
		SLIBErrSet(ERR_BAD_PATH, kSrc, __LINE__);
		RAID_LOG("Failed to get path from %s ,errno=0X%X", szDir, SLIBErrGet());
		return -1;
	}
	std::snprintf(disk->szPath, sizeof(disk->szPath), "/dev/%s", name + 4);
	if (MemberState(szDir, &disk->iState) != 0) {
		RAID_LOG("Failed to get status from %s, errno=0X%X", szDir, SLIBErrGet());
		return -1;
	}
	*ppDisk = disk.release();
	return 0;
}
