/* Patch-table rows: the blocks an image needs and the row of a partition. */
#include "flash_internal.h"

#include <sys/stat.h>
#include <syslog.h>

namespace updt::flash
{

constinit bool g_touched[UPDT_MAX_ROWS + 1] = {};
constinit bool g_whole_flash = false;

int64_t BlocksFor(uint64_t len, uint32_t erase)
{
	return static_cast<int64_t>(len / erase + (len % erase != 0));
}

std::string RowSource(const PATCHINFO &row, std::string_view name, uint32_t erase, int64_t *blocks)
{
	struct stat st;
	std::string image = WorkPath(row.file);
	*blocks = -1;
	if (stat(image.c_str(), &st) == 0)
		return image;
	/* The whole old partition is in the backup; a donor of the re-lay is
	 * smaller now, and its data is all that must stay. */
	*blocks = BlocksFor(row.datalen, erase);
	return BackupFile(name);
}

int64_t FillRow(const char *func, int line, PATCHINFO &row, const QELOFISENTRY &e,
                const char *label)
{
	struct stat st;
	int64_t nblock;
	if (stat(row.file, &st) == 0) {
		/* Nothing can be written from an empty image: its partition would
		 * be erased and the re-lay would give all its blocks away. */
		if (st.st_size == 0) {
			syslog(LOG_ERR, "%s(%d): file [%s] of the patch package is empty", func,
			       line, row.file);
			return -1;
		}
		row.datalen = static_cast<uint32_t>(st.st_size);
		nblock = BlocksFor(static_cast<uint64_t>(st.st_size), gEraseBlockSize);
		row.fneedupdate = 1;
	} else {
		syslog(LOG_ERR, "%s(%d): file [%s] not included in the patch package ", func, line,
		       row.file);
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

} // namespace updt::flash
