#include "qelo/backup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "slib/file.h"

namespace
{
constexpr char kSrc[] = "backup_conf_section_count";
}

int QELOBackupConfSectionCount(const char *szFile) noexcept
{
	if (!szFile)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp{std::fopen(szFile, "re")};
	if (!fp)
		return errno == ENOENT ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
	char *buf = nullptr;
	size_t cap = 0;
	int count = 0;
	for (ssize_t len; (len = getline(&buf, &cap, fp.get())) >= 0;)
		if (SLIBFileIsSectionLine(buf, static_cast<int>(len)))
			count++;
	std::free(buf);
	if (std::ferror(fp.get()))
		return SLIB_FAIL(ERR_READ_FAILED);
	return count;
}
