/* Writing the images onto a whole-flash device, re-partitioning it first
 * when an image has outgrown its partition. */
#include "updt/flash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include "toolkit/raii.h"
#include "flash_internal.h"
#include "command/command_internal.h"
#include "updt/status.h"
#include "updt/driver.h"

using namespace updt::flash;

namespace
{

bool Exists(const std::string &path)
{
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

/* Re-lay and re-format; *repartition is set before the format is issued, so
 * that a format that succeeds followed by a failed cut is rolled back from
 * a re-formatted device. */
bool Repartition(int *repartition)
{
	syslog(LOG_ERR, "%s(%d): NEED RE-PARTITION!!", "UPDTMSysDoPatch", __LINE__);
	if (gfGroupUpdate) {
		for (int i = 0; i < gcPatchInfo; ++i) {
			if (!Exists(WorkPath(gPatchInfo[i].file))) {
				syslog(LOG_ERR, "%s(%d): failed to update. [%s] does not exist",
				       "UPDTMSysDoPatch", __LINE__, gPatchInfo[i].file);
				return false;
			}
		}
	}
	if (ErrUPDTAdjustPartitionSize(gPatchInfo, gcPatchInfo) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to resize", "UPDTMSysDoPatch", __LINE__);
		return false;
	}
	uint32_t sizes[UPDT_MAX_ROWS];
	int32_t counts[UPDT_MAX_ROWS];
	for (int i = 0; i < UPDT_MAX_ROWS; ++i)
		sizes[i] = gPatchInfo[i].size;
	MSysCounts(sizes, counts);
	*repartition = 1;
	if (UPDTMSysFormat(counts, UPDT_MAX_ROWS) < 0) {
		syslog(LOG_ERR, "%s(%d): fail to resize", "UPDTMSysDoPatch", __LINE__);
		return false;
	}
	return true;
}

/* Bytes of a file up to its last that is not 0xFF, as the driver counts a
 * partition's data; -1 when it cannot be read. */
int64_t DataLength(const std::string &path)
{
	slib::UniqueFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
	if (!fd)
		return -1;
	unsigned char buf[16384];
	int64_t at = 0, length = 0;
	for (;;) {
		ssize_t n = ReadFull(fd.get(), buf, sizeof(buf));
		if (n < 0)
			return -1;
		if (n == 0)
			return length;
		for (ssize_t k = 0; k < n; ++k)
			if (buf[k] != 0xFF)
				length = at + k + 1;
		at += n;
	}
}

/* A run stopped after a re-partition leaves the partitions it had not
 * rewritten yet empty, and their data only in the backup it kept. A set
 * with a layout record is put back before the update (see
 * UPDTRecoverEarlierRun): this serves a set without one, as a build before
 * the record left it. An empty partition that the patch does not carry is
 * written from that backup: its data, when it fits. 1 when it is to be
 * written (src and blocks set), 0 when not, -1 when it cannot be. */
int EmptyFromKeptBackup(int i, const QELOFISENTRY &entry, std::string *src, int64_t *blocks)
{
	std::string kept = WorkPath(kKeptBackupDir);
	if (entry.data_length != 0 || !BackupComplete(kept))
		return 0;
	std::string file = kept + "/mtd_" + std::string(FisName(entry.name));
	int64_t length = DataLength(file);
	if (length <= 0)
		return length < 0 ? -1 : 0;
	*blocks = BlocksFor(static_cast<uint64_t>(length), kMSysEraseBlock);
	if (*blocks > gPatchInfo[i].size / kMSysEraseBlock) {
		syslog(LOG_ERR, "%s(%d): the data of [%s] in %s does not fit its partition",
		       "UPDTMSysDoPatch", __LINE__, gPatchInfo[i].part, file.c_str());
		return -1;
	}
	syslog(LOG_ERR, "%s(%d): [%s] is empty: it is written from %s", "UPDTMSysDoPatch", __LINE__,
	       gPatchInfo[i].part, file.c_str());
	*src = file;
	return 1;
}

} // namespace

int UPDTMSysDoPatch(const QELOFISENTRY *pEntries, int count, int *pfRepartition) noexcept
{
	if (!pEntries || count < gcPatchInfo || !pfRepartition || gcPatchInfo != UPDT_MAX_ROWS) {
		syslog(LOG_ERR, "%s(%d): parameter error ", __func__, __LINE__);
		return -1;
	}
	*pfRepartition = 0;
	for (bool &t : g_touched)
		t = false;
	if (UPDTNeedResize(gPatchInfo, gcPatchInfo) == 1 && !Repartition(pfRepartition))
		return -1;

	for (int i = 0; i < gcPatchInfo; ++i) {
		const PATCHINFO &row = gPatchInfo[i];
		std::string src = WorkPath(row.file);
		int64_t blocks = -1;
		if (!*pfRepartition && !row.fneedupdate) {
			int refill = EmptyFromKeptBackup(i, pEntries[i], &src, &blocks);
			if (refill < 0)
				return -1;
			if (refill == 0) {
				syslog(LOG_ERR, "%s: skip updating [%s]", __func__, row.part);
				continue;
			}
		} else if (!Exists(src)) {
			/* A partition the patch does not carry goes back as it was. After
			 * a re-partition a donor is smaller than its backup, which holds
			 * the whole old partition: only its data, in whole blocks. */
			src = BackupFile(FisName(pEntries[i].name));
			blocks = BlocksFor(row.datalen, kMSysEraseBlock);
		}
		g_touched[i] = true;
		std::string cmd = MSysDdCommand(i, src, blocks);
		syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
		if (updt::ExecuteBounded(cmd) < 0)
			return -1;
		/* dd reads no byte back: the backups may go only once every
		 * partition is known to hold what it must. */
		std::string dev = kMtdPrefix + std::to_string(i);
		uint64_t limit =
		        blocks >= 0 ? static_cast<uint64_t>(blocks) * kMSysEraseBlock : UINT64_MAX;
		if (!DeviceStartsWith(dev.c_str(), src, limit)) {
			syslog(LOG_ERR, "%s: [%s] does not hold what was written", __func__,
			       dev.c_str());
			return -1;
		}
		UPDTSetProgress('P', 65 + 5 * i);
		syslog(LOG_ERR, "%s: Finish updating [%s]", __func__, row.part);
	}
	return 0;
}
