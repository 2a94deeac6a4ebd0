/* A complete backup set in the working folder that no usable record names:
 * nothing proves it whole, so it is never written to the flash, but it may
 * be the only copy of partitions that an earlier run left half written. It
 * goes (rotated, then removed by a later success) only while the flash
 * holds what it holds or what this patch writes. */
#include "flash_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include "qelo/mtd.h"
#include "updt/status.h"

namespace updt::flash
{

namespace
{

constexpr char kFunc[] = "UPDTRecoverEarlierRun";

/* The bytes of an open file or device, all of them. */
bool ReadAll(const slib::UniqueFd &fd, std::string *out)
{
	return ReadChunks(fd, [out](const unsigned char *bytes, size_t n) {
		out->append(reinterpret_cast<const char *>(bytes), n);
	});
}

/* Up to the last byte that is not erased flash (0xFF). */
std::string_view DataOf(const std::string &bytes)
{
	size_t end = bytes.find_last_not_of('\xFF');
	return end == std::string::npos ? std::string_view{}
	                                : std::string_view(bytes).substr(0, end + 1);
}

/* The device holds the file's data: the same bytes where both have data,
 * erased flash beyond (a partition moved or cut again by the update holds
 * its old data in other bounds). */
bool SameData(const char *dev, const std::string &file)
{
	std::string a, b;
	return ReadAll(slib::UniqueFd{open(dev, O_RDONLY | O_CLOEXEC)}, &a) &&
	       ReadAll(OpenRegular(file, true), &b) && DataOf(a) == DataOf(b);
}

/* The device begins with the patch's image. */
bool HoldsImage(const char *dev, const std::string &image)
{
	std::string a, b;
	return ReadAll(slib::UniqueFd{open(dev, O_RDONLY | O_CLOEXEC)}, &a) &&
	       ReadAll(OpenRegular(image, false), &b) && a.compare(0, b.size(), b) == 0;
}

/* Every partition of the table as the set holds it (as), or as this patch
 * leaves it: its image at its start, else its old data, apart from the
 * FIS directory, which every write rewrites. */
bool FlashMatches(const std::string &dir, bool as_set)
{
	for (int i = 0; i < gcPatchInfo; ++i) {
		const PATCHINFO &row = gPatchInfo[i];
		const char *dev = SzUPDTGetDeviceByName(row.part);
		std::string backup = dir + "/mtd_" + row.part;
		if (!dev)
			return false;
		if (as_set) {
			if (!SameBytes(dev, backup, true))
				return false;
			continue;
		}
		struct stat st;
		if (lstat(WorkPath(row.file).c_str(), &st) == 0) {
			if (!HoldsImage(dev, WorkPath(row.file)))
				return false;
		} else if (g_whole_flash || !NameEquals(row.part, "FIS Directory")) {
			if (!SameData(dev, backup))
				return false;
		}
	}
	return true;
}

} // namespace

bool OrphanSetsAllowUpdate()
{
	for (const char *name : {kBackupDir, kKeptBackupDir}) {
		const std::string dir = WorkPath(name);
		if (!BackupComplete(dir))
			continue;
		g_whole_flash = QELOMTDIsMSys() == 1;
		if (FlashMatches(dir, true) || FlashMatches(dir, false))
			continue;
		std::string line =
		        "A backup set of an earlier update is in " + dir +
		        ", which no usable record of that update names, and the flash "
		        "holds neither what it holds nor what this patch writes: this "
		        "update was refused before changing anything. Put each mtd_<name> "
		        "of the set back onto its partition, or remove the set once the "
		        "flash is known to be sound, then run the update again.";
		syslog(LOG_ERR, "%s(%d): %s", kFunc, __LINE__, line.c_str());
		UPDTWriteLog(line.c_str());
		return false;
	}
	return true;
}

} // namespace updt::flash
