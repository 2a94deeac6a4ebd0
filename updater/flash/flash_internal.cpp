/* Helpers shared by the flash procedures. */
#include "flash_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>

#include "driver/driver_internal.h"
#include "qelo/mtd.h"
#include "updt/driver.h"
#include "updt/status.h"

namespace updt::flash
{

constinit Progress g_progress = {0, 0, -1, false};
constinit bool g_touched[UPDT_MAX_ROWS + 1] = {};

std::string_view FisName(const char *name)
{
	return {name, strnlen(name, QELO_FIS_NAME_SIZE)};
}

bool NameEquals(const char *name, const char *other)
{
	std::string_view a = FisName(name);
	return std::strlen(other) == a.size() && strncasecmp(a.data(), other, a.size()) == 0;
}

int64_t BlocksFor(uint64_t len, uint32_t erase)
{
	return static_cast<int64_t>(len / erase + (len % erase != 0));
}

int64_t FillRow(const char *func, PATCHINFO &row, const QELOFISENTRY &e, const char *label)
{
	struct stat st;
	int64_t nblock;
	if (stat(row.file, &st) == 0) {
		row.datalen = static_cast<uint32_t>(st.st_size);
		nblock = BlocksFor(static_cast<uint64_t>(st.st_size), gEraseBlockSize);
		row.fneedupdate = 1;
	} else {
		syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", func,
		       __LINE__, row.file);
		row.datalen = e.data_length;
		nblock = BlocksFor(e.data_length, gEraseBlockSize);
		row.fneedupdate = 0;
	}
	row.start = e.flash_base;
	row.size = e.size;
	row.resize = 0;
	row.balance = static_cast<int32_t>(row.size / gEraseBlockSize - nblock);
	syslog(LOG_ERR,
	       "PATCHINFO: %s[%s] file[%s] start = [0x%08X] size[0x%d] datalen=[0x%08X] "
	       "nblock[%lld] balance[%d] fneedupdate[%d]",
	       label, row.part, row.file, row.start, row.size, row.datalen,
	       static_cast<long long>(nblock), row.balance, row.fneedupdate);
	return nblock;
}

std::string WorkPath(std::string_view name)
{
	return std::string(gszWorkDir) + "/" + std::string(name);
}

std::string BackupFile(std::string_view part)
{
	return WorkPath(kBackupDir) + "/mtd_" + std::string(part);
}

bool UnsafeFileName(std::string_view name)
{
	return name.empty() || name == "." || name == ".." ||
	       name.find('/') != std::string_view::npos;
}

namespace
{

int ProgressValue(uint64_t done)
{
	/* Nothing to write: the write is all ahead of its start. */
	if (g_progress.total == 0)
		return 60;
	return static_cast<int>(60 + done * 40 / g_progress.total);
}

} // namespace

void ProgressAt(uint64_t done)
{
	g_progress.done = done;
	if (g_progress.quiet)
		return;
	g_progress.last = ProgressValue(done);
	UPDTSetProgress('P', g_progress.last);
}

void ProgressAdd(uint64_t n)
{
	g_progress.done += n;
	if (g_progress.quiet)
		return;
	int value = ProgressValue(g_progress.done);
	/* The file would read the same: skip the rewrite. */
	if (value == g_progress.last)
		return;
	g_progress.last = value;
	UPDTSetProgress('P', value);
}

QELOFISUPDATE FisUpdate(std::string_view name, uint32_t start, uint32_t size, uint32_t datalen)
{
	QELOFISUPDATE u{};
	std::memcpy(u.name, name.data(), std::min<size_t>(name.size(), QELO_FIS_NAME_SIZE - 1));
	u.flash_base = start;
	u.size = size;
	u.data_length = datalen;
	return u;
}

void MSysCounts(const uint32_t *sizes, int32_t *counts)
{
	for (int i = 0; i < UPDT_MAX_ROWS; ++i)
		counts[i] = static_cast<int32_t>(BlocksFor(sizes[i], kMSysEraseBlock));
}

int MSysWrite(const char *func, int i, const std::string &src, int64_t blocks,
              const char *log_format)
{
	std::string cmd = "/bin/dd if=" + Quote(src) +
	                  " of=" + Quote("/dev/mtd" + std::to_string(i)) + " bs=16384";
	if (blocks >= 0)
		cmd += " count=" + std::to_string(blocks);
	/* The two procedures log the command in their own words. */
	if (std::strcmp(log_format, "szCmd") == 0)
		syslog(LOG_ERR, "szCmd=[%s]", cmd.c_str());
	else
		syslog(LOG_ERR, "%s(%d): command=[%s]", func, __LINE__, cmd.c_str());
	if (Execute(cmd) < 0)
		return -1;
	UPDTSetProgress('P', 65 + 5 * i);
	syslog(LOG_ERR, "%s: Finish updating [%s]", func, gPatchInfo[i].part);
	return 0;
}

int Execute(const std::string &cmd)
{
	return ExecuteBounded(cmd);
}

std::string Quote(std::string_view text)
{
	return ShellQuote(text);
}

int WriteWithTries(const char *func, const char *dev, const std::string &src, uint64_t len,
                   uint64_t done_before)
{
	for (int t = 0; t < kTries; ++t) {
		ProgressAt(done_before);
		if (QELOMTDUnlockPartition(dev) < 0) {
			syslog(LOG_ERR, "%s: unlock [%s] fail", func, dev);
			continue;
		}
		syslog(LOG_ERR, "%s:%d(%s) Try to Erase MTD Partition(%s), [%d/%d]...",
		       __FILE_NAME__, __LINE__, func, dev, t, kTries);
		if (QELOMTDErasePartition(dev) < 0) {
			syslog(LOG_ERR, "%s: QELOMTDErasePartition() fail", func);
			continue;
		}
		syslog(LOG_ERR, "%s:%d(%s) Try to Write MTD Partition(%s), [%d/%d]...",
		       __FILE_NAME__, __LINE__, func, dev, t, kTries);
		if (UPDTCopyFile(src.c_str(), dev, len, kCopyChunk) < 0)
			continue;
		syslog(LOG_ERR, "%s:%d(%s) Try to Verify MTD Partition(%s), [%d/%d]...",
		       __FILE_NAME__, __LINE__, func, dev, t, kTries);
		if (UPDTVerifyFile(src.c_str(), dev, len, kVerifyChunk) < 0)
			continue;
		return 0;
	}
	syslog(LOG_ERR, "%s:%d(%s) Try to Update [%s] %d counts failed ...", __FILE_NAME__,
	       __LINE__, func, dev, kTries);
	return -1;
}

} // namespace updt::flash
