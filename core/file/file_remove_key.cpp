/* Dropping every line of a key. */
#include "slib/file.h"

#include "core/internal/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_remove_key";
} // namespace

int SLIBFileRemoveKey(const char *szPath, const char *szKey) noexcept
{
	if (!szPath || !szKey)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::Rewrite file;
	if (file.Open(szPath, false) < 0 || file.Begin() < 0)
		return -1;

	slib::LineReader line(file.In());
	int dropped = 0;
	int rc;
	while ((rc = line.Next()) > 0) {
		if (slib::SLIBIIsKeyLine(line.Text(), szKey))
			dropped++;
		else if (file.Write(line.Raw()) < 0)
			return -1;
	}
	/* This writer has always reported a failed read of the old file as a
	 * failed write of the new one; callers know it by that code. */
	if (rc < 0)
		return SLIBErrGet() == ERR_READ_FAILED ? SLIB_FAIL(ERR_WRITE_FAILED) : -1;
	if (dropped == 0)
		return SLIB_NOT_FOUND();
	return file.Commit() < 0 ? -1 : dropped;
}
