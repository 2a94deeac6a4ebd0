/* Replacing or deleting the first or last matching line. */
#include "slib/file.h"

#include <unistd.h>

#include "slibi/fail.h"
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
	if (file.Begin(false) < 0)
		return -1;

	if (!exists) {
		if (szLine && file.WriteLine(szLine) < 0)
			return -1;
		return file.Commit() < 0 ? -1 : 1;
	}
	/* The look-up read the file through its stream; the copy reads it
	 * again from the start, in blocks, and copies all but the target line
	 * whole. */
	if (lseek(file.InFd(), 0, SEEK_SET) != 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	slib::BlockReader in(file.InFd(), file.Size());
	long number = 1;
	int rc;
	while ((rc = in.Next()) > 0) {
		slib::BlockCopy copy(file, in.Block());
		for (std::string_view raw; number <= target && (raw = copy.NextLine()).data();) {
			if (number++ != target)
				continue;
			if (copy.Skip(raw) < 0 || (szLine && file.WriteLine(szLine) < 0))
				return -1;
		}
		if (copy.Rest() < 0)
			return -1;
	}
	if (rc < 0)
		return -1;
	return file.Commit() < 0 ? -1 : 1;
}
