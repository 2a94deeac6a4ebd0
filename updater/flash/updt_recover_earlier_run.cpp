/* Finishing or undoing an earlier run from the record of the update in
 * progress: whatever this run's patch and folder, a flash that the earlier
 * run left between its state before and the state its patch makes goes
 * back to the layout and contents its set was taken of, and only from the
 * set that record names, checked against the digests taken with it. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"
#include "updt/keep.h"
#include "command/command_internal.h"
#include "qelo/flashdrv.h"
#include "updt/driver.h"
#include "updt/status.h"

using namespace updt::flash;

namespace
{

constexpr char kFunc[] = "UPDTRecoverEarlierRun";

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
		std::string backup = dir + "/" + kBackupFilePrefix + std::string(FisName(e.name));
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
		std::string backup =
		        dir + "/" + kBackupFilePrefix + std::string(FisName(rec[i].name));
		if (SameBytes(dev.c_str(), backup, true))
			continue;
		std::string cmd = MSysDdCommand(i, backup, -1);
		syslog(LOG_ERR, "%s(%d): command=[%s]", kFunc, __LINE__, cmd.c_str());
		ok = updt::ExecuteBounded(cmd) == 0 && SameBytes(dev.c_str(), backup, false) && ok;
	}
	return ok;
}

std::vector<QELOFISENTRY> Entries(const std::vector<PartState> &parts)
{
	std::vector<QELOFISENTRY> entries;
	for (const PartState &p : parts)
		entries.push_back(p.entry);
	return entries;
}

/* The flash holds every partition the update may change as parts say:
 * on a whole-flash device all of them, cut to their sizes. */
bool FlashIs(const std::vector<PartState> &parts)
{
	if (parts.empty())
		return false;
	if (g_whole_flash) {
		QELOFISENTRY now[MSYS_PARTITION_COUNT] = {};
		if (parts.size() != MSYS_PARTITION_COUNT || UPDTMSysGetPartitionInfo(now) < 0)
			return false;
		for (int i = 0; i < MSYS_PARTITION_COUNT; ++i)
			if (now[i].size != parts[static_cast<size_t>(i)].entry.size ||
			    FileDigest(kMtdPrefix + std::to_string(i)) !=
			            parts[static_cast<size_t>(i)].digest)
				return false;
		return true;
	}
	std::vector<QELOFISENTRY> now = CurrentDirectory();
	for (int i = 0; i < gcPatchInfo; ++i) {
		if (UPDTIsReservedPartition(gPatchInfo[i].part))
			continue;
		const PartState *p = FindPart(parts, gPatchInfo[i].part);
		const char *dev = p ? SzUPDTGetDeviceByName(gPatchInfo[i].part) : nullptr;
		if (!dev || !InPlace(p->entry, now) || FileDigest(dev) != p->digest)
			return false;
	}
	return true;
}

/* A partition that the recovery writes back: on FIS flash a row of the
 * table that is not reserved; on a whole-flash device every one. */
bool Covered(const std::string &name)
{
	if (g_whole_flash)
		return true;
	for (int i = 0; i < gcPatchInfo; ++i)
		if (NameEquals(gPatchInfo[i].part, name.c_str()))
			return !UPDTIsReservedPartition(gPatchInfo[i].part);
	return false;
}

/* The set is complete and every file to be written back holds what was
 * taken (checked against CurrentRecord()). */
bool SetIntact(const UpdateRecord &rec)
{
	if (!BackupComplete(rec.backup)) {
		syslog(LOG_ERR, "%s(%d): the backup set %s is missing or incomplete", kFunc,
		       __LINE__, rec.backup.c_str());
		return false;
	}
	bool ok = true;
	for (const PartState &p : rec.before) {
		std::string name(FisName(p.entry.name));
		if (!Covered(name))
			continue;
		ok = BackupIntact(rec.backup + "/" + kBackupFilePrefix + name, name) && ok;
	}
	return ok;
}

int Refuse(const UpdateRecord &rec)
{
	std::string line = "An earlier update left the flash half changed: its backup set " +
	                   rec.backup +
	                   " is needed to put it back, and it is missing or not as it was "
	                   "taken. This update was refused before changing anything.";
	syslog(LOG_ERR, "%s(%d): %s", kFunc, __LINE__, line.c_str());
	UPDTWriteLog(line.c_str());
	return -1;
}

int NotPutBack(const UpdateRecord &rec)
{
	syslog(LOG_ERR, "%s(%d): the flash could not be put back from %s", kFunc, __LINE__,
	       rec.backup.c_str());
	std::string line =
	        "The partitions could not be restored! Their backups are kept in " + rec.backup;
	UPDTWriteLog(line.c_str());
	return -1;
}

bool PutBack(const UpdateRecord &rec)
{
	syslog(LOG_ERR,
	       "%s(%d): an earlier run left the flash half changed: it is put back from %s", kFunc,
	       __LINE__, rec.backup.c_str());
	std::vector<QELOFISENTRY> entries = Entries(rec.before);
	if (g_whole_flash)
		return RecoverWhole(rec.backup, entries);
	return FisPass(rec.backup, entries, false) && FisPass(rec.backup, entries, true);
}

/* The earlier update is over: its set goes, marker first, then its record. */
void LetGo(const UpdateRecord &rec)
{
	syslog(LOG_ERR, "%s(%d): the record of an earlier update with the backup set %s is let go",
	       kFunc, __LINE__, rec.backup.c_str());
	if (!UnmarkBackup(rec.backup))
		return;
	std::string cmd = "/bin/rm -rf " + updt::ShellQuote(rec.backup);
	syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	(void) updt::ExecuteBounded(cmd);
	if (!rec.settings.empty()) {
		cmd = "/bin/rm -rf " + updt::ShellQuote(rec.settings);
		syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
		(void) updt::ExecuteBounded(cmd);
	}
	(void) DropUpdateRecord();
}

} // namespace

int UPDTRecoverEarlierRun(void) noexcept
{
	UpdateRecord rec;
	int found = ReadUpdateRecord(&rec);
	if (found < 0) {
		const std::string line =
		        std::string("The record ") + kUpdateRecord +
		        " of an earlier update cannot be used: this update was refused before "
		        "changing anything. Check the flash against the backup set it names, then "
		        "remove the record and run the update again.";
		UPDTWriteLog(line.c_str());
		return -1;
	}
	if (found == 0)
		return OrphanSetsAllowUpdate() ? 0 : -1;
	CurrentRecord() = rec;
	/* A rerun of the same patch from the same folder is the same update:
	 * it starts again from the flash before it, with the same records. A
	 * group update makes none of its own and goes on from either end. */
	bool ours =
	        !gfGroupUpdate && rec.backup == WorkPath(kBackupDir) && rec.patch == PatchDigest();
	const bool as_before = rec.kind.empty() || FlashIs(rec.before);
	const bool as_after = !as_before && FlashIs(rec.after);
	/* A flash as that update made it needs nothing put back. Its own
	 * rerun starts again from the flash before it while its set is there
	 * to roll back to; without that set the update is over (it ended, or
	 * a run letting it go was cut off). */
	if (as_after && ours && !BackupComplete(rec.backup)) {
		syslog(LOG_ERR, "%s(%d): the flash is as the earlier run of this update made it",
		       kFunc, __LINE__);
		ours = false;
	}
	bool between = !as_before && (ours || !as_after);
	if (between) {
		if (!SetIntact(rec))
			return Refuse(rec);
		if (!PutBack(rec))
			return NotPutBack(rec);
	}
	if (ours) {
		syslog(LOG_ERR, "%s(%d): this update goes on from its earlier run", kFunc,
		       __LINE__);
		return 0;
	}
	/* With the flash as before that update, the old firmware runs on: the
	 * settings that update changed go back too, as after its own failure.
	 * With the flash as it made it, its settings stay for the new one. */
	if ((as_before || between) && UPDTPutBackEarlierSettings(rec.settings.c_str()) != 0) {
		UPDTWriteLog("The settings of an earlier update could not all be put back: this "
		             "update was refused.");
		return -1;
	}
	if (!as_before && !between)
		UPDTPutBackEarlierMtu(rec.settings.c_str());
	LetGo(rec);
	return 0;
}
