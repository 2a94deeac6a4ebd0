#include "qelo/backup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "slibi/fail.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "slib/file.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "backup_conf_section_count";
}

int QELOBackupConfSectionCount(const char *szFile) noexcept
{
	if (!szFile)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp{slib::SLIBIFopenRegular(szFile)};
	/* What is no regular file (a folder) could be opened once and failed
	 * its read: the same code still says so. */
	if (!fp)
		return errno == ENOENT
		               ? 0
		               : SLIB_FAIL(errno == EINVAL ? ERR_READ_FAILED : ERR_OPEN_FAILED);
	slib::LineReader in(fp.get());
	int count = 0, got;
	while ((got = in.Read()) > 0)
		if (SLIBFileIsSectionLine(in.Data(), static_cast<int>(in.Raw().size())))
			count++;
	if (got < 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	return count;
}
