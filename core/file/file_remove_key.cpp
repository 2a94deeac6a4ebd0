/* Dropping every line of a key. */
#include "slib/file.h"

#include "slibi/fail.h"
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
	if (file.Open(szPath, false, -1, false) < 0 || file.Begin(false) < 0)
		return -1;

	slib::BlockReader in(file.InFd(), file.Size());
	std::string_view key = szKey;
	int dropped = 0;
	int rc;
	while ((rc = in.Next()) > 0) {
		/* Only a line holding the key's text can be one of its lines: the
		 * runs between such lines are copied whole. */
		slib::BlockCopy copy(file, in.Block());
		for (std::string_view raw; (raw = copy.NextLineWith(key)).data();) {
			if (!slib::SLIBIIsKeyLine(slib::SLIBILineText(raw), key))
				continue;
			if (copy.Skip(raw) < 0)
				return -1;
			dropped++;
		}
		if (copy.Rest() < 0)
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
