/* Finishing an earlier run that stopped after its backup: the flash goes
 * back to the layout and contents the backup was taken of, as its record
 * says, so that this run starts from the flash that run started from. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "command/command_internal.h"
#include "qelo/flashdrv.h"

using namespace updt::flash;

namespace
{

constexpr char kFunc[] = "UPDTRecoverEarlierRun";

/* The directory on flash now; empty when it cannot be read. */
std::vector<QELOFISENTRY> CurrentDirectory()
{
	int bytes = 0;
	std::vector<QELOFISENTRY> entries;
	if (QELOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes) < 0 || bytes <= 0)
		return {};
	entries.resize(static_cast<size_t>(bytes) / sizeof(QELOFISENTRY));
	int count = QELOMTDGetPartitionInfo(gszDevMtdPartition, entries.data(), bytes, &bytes);
	entries.resize(count < 0 ? 0 : static_cast<size_t>(count));
	return entries;
}

/* The directory describes the partition as the record does. */
bool InPlace(const QELOFISENTRY &e, const std::vector<QELOFISENTRY> &now)
{
	for (const QELOFISENTRY &n : now)
		if (NameEquals(n.name, std::string(FisName(e.name)).c_str()))
			return n.flash_base == e.flash_base && n.size == e.size &&
			       n.data_length == e.data_length;
	return false;
}

/* The rows the update may move or write, each with its recorded entry: -1
 * when one is missing from the record. */
int RecordedIndex(int row, const std::vector<QELOFISENTRY> &rec)
{
	return GetIdxByName(gPatchInfo[row].part, rec.data(), static_cast<int>(rec.size()));
}

/* Pass 1 (verify false) puts back every row that is not as recorded; pass 2
 * checks that each one now is. */
bool FisPass(const std::string &dir, const std::vector<QELOFISENTRY> &rec, bool verify)
{
	std::vector<QELOFISENTRY> now = CurrentDirectory();
	bool ok = true;
	for (int i = 0; i < gcPatchInfo; ++i) {
		if (UPDTIsReservedPartition(gPatchInfo[i].part))
			continue;
		int idx = RecordedIndex(i, rec);
		const char *dev = SzUPDTGetDeviceByName(gPatchInfo[i].part);
		if (idx < 0 || !dev)
			return false;
		const QELOFISENTRY &e = rec[static_cast<size_t>(idx)];
		std::string backup = dir + "/mtd_" + std::string(FisName(e.name));
		if (InPlace(e, now) && SameBytes(dev, backup, !verify))
			continue;
		if (verify) {
			syslog(LOG_ERR, "%s(%d): [%s] is still not as the backup holds it", kFunc,
			       __LINE__, gPatchInfo[i].part);
			return false;
		}
		syslog(LOG_ERR, "%s(%d): [%s] is not as before the earlier run: put back from %s",
		       kFunc, __LINE__, gPatchInfo[i].part, backup.c_str());
		ok = RestoreFisPartition(kFunc, dev, backup, e) && ok;
	}
	return ok;
}

bool SameSizes(const QELOFISENTRY *now, const std::vector<QELOFISENTRY> &rec)
{
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i)
		if (now[i].size != rec[static_cast<size_t>(i)].size)
			return false;
	return true;
}

/* The whole-flash device: cut again to the recorded sizes when they changed
 * (a format empties every partition), then every partition that differs
 * from its backup written from it; each one compared at the end. */
bool RecoverWhole(const std::string &dir, const std::vector<QELOFISENTRY> &rec)
{
	if (rec.size() != MSYS_PARTITION_COUNT || gcPatchInfo != UPDT_MAX_ROWS) {
		syslog(LOG_ERR, "%s(%d): the layout record in %s is not of this flash", kFunc,
		       __LINE__, dir.c_str());
		return false;
	}
	QELOFISENTRY now[MSYS_PARTITION_COUNT] = {};
	if (UPDTMSysGetPartitionInfo(now) < 0 || !SameSizes(now, rec)) {
		syslog(LOG_ERR,
		       "%s(%d): the partitions are not cut as before the earlier run: "
		       "cut again as recorded",
		       kFunc, __LINE__);
		uint32_t sizes[UPDT_MAX_ROWS];
		int32_t counts[UPDT_MAX_ROWS];
		for (int i = 0; i < UPDT_MAX_ROWS; ++i)
			sizes[i] = rec[static_cast<size_t>(i)].size;
		MSysCounts(sizes, counts);
		if (UPDTMSysFormat(counts, UPDT_MAX_ROWS) < 0)
			return false;
	}
	bool ok = true;
	for (int i = 0; i < MSYS_PARTITION_COUNT; ++i) {
		std::string dev = kMtdPrefix + std::to_string(i);
		std::string backup = dir + "/mtd_" + std::string(FisName(rec[i].name));
		if (SameBytes(dev.c_str(), backup, true))
			continue;
		std::string cmd = MSysDdCommand(i, backup, -1);
		syslog(LOG_ERR, "%s(%d): command=[%s]", kFunc, __LINE__, cmd.c_str());
		ok = updt::ExecuteBounded(cmd) == 0 && SameBytes(dev.c_str(), backup, false) && ok;
	}
	return ok;
}

} // namespace

int UPDTRecoverEarlierRun(void) noexcept
{
	std::string kind;
	std::vector<QELOFISENTRY> rec;
	std::string dir = RecordedBackup(&kind, &rec);
	if (dir.empty())
		return 0;
	syslog(LOG_ERR,
	       "%s(%d): an earlier run left the backup %s: the flash is put back as it "
	       "recorded",
	       kFunc, __LINE__, dir.c_str());
	bool ok;
	if (kind != (g_whole_flash ? "whole" : "fis")) {
		syslog(LOG_ERR, "%s(%d): the layout record in %s is of a %s flash", kFunc, __LINE__,
		       dir.c_str(), kind.c_str());
		ok = false;
	} else if (g_whole_flash) {
		ok = RecoverWhole(dir, rec);
	} else {
		ok = FisPass(dir, rec, false) && FisPass(dir, rec, true);
	}
	if (!ok) {
		syslog(LOG_ERR, "%s(%d): the flash could not be put back from %s", kFunc, __LINE__,
		       dir.c_str());
		return -1;
	}
	return 0;
}
