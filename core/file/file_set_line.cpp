/* Replacing or deleting the first or last matching line. */
#include "slib/file.h"

#include "core/internal/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_set_line";

} // namespace

int SLIBFileSetLine(const char *szPath, const char *szKey, const char *szLine, int flags) noexcept
{
	if (!szPath || !szKey || flags < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (szLine && slib::SLIBIKvCheckText(szLine, false) < 0)
		return -1;

	slib::Rewrite file;
	int exists = file.Open(szPath, true);
	if (exists < 0)
		return -1;
	long target = 0;
	if (exists && (target = slib::SLIBIFileFindLine(file.In(), szKey, flags)) <= 0)
		return target < 0 ? -1 : SLIB_NOT_FOUND();
	if (file.Begin() < 0)
		return -1;

	if (!exists) {
		if (szLine && file.WriteLine(szLine) < 0)
			return -1;
		return file.Commit() < 0 ? -1 : 1;
	}
	slib::LineReader line(file.In());
	int rc;
	for (long number = 1; (rc = line.Next()) > 0; number++) {
		if (number != target) {
			if (file.Write(line.Raw()) < 0)
				return -1;
		} else if (szLine && file.WriteLine(szLine) < 0) {
			return -1;
		}
	}
	if (rc < 0)
		return -1;
	return file.Commit() < 0 ? -1 : 1;
}
