/* Adding a line before or after a matching line, first, or at the end. */
#include "slib/file.h"

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_add_line";

/* Appends in place, ending an unterminated last line first so that two lines
 * are never glued together. 1 appended, 0 the file is missing, -1. */
int AppendInPlace(const char *szPath, const char *szLine)
{
	slib::Append file;
	int rc = file.Open(szPath, true);
	if (rc <= 0)
		return rc;
	int ends = file.EndsWithNewline();
	if (ends < 0)
		return -1;
	FILE *out = file.Out();
	if (file.OldSize() > 0 && !ends)
		(void) std::fputs("\n", out);
	(void) std::fputs(szLine, out);
	(void) std::fputs("\n", out);
	return file.Finish() < 0 ? -1 : 1;
}

} // namespace

int SLIBFileAddLine(const char *szPath, const char *szKey, const char *szLine, int flags) noexcept
{
	if (!szPath || !szLine || flags < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (slib::SLIBIKvCheckText(szLine, false) < 0)
		return -1;
	if (!szKey && (flags & OP_FIND_PREFIX)) {
		int rc = AppendInPlace(szPath, szLine);
		if (rc != 0)
			return rc;
	}

	slib::Rewrite file;
	int exists = file.Open(szPath, true);
	if (exists < 0)
		return -1;
	long target = 1;
	if (exists && szKey) {
		target = slib::SLIBIFileFindLine(file.In(), szKey, flags);
		if (target <= 0)
			return target < 0 ? -1 : SLIB_NOT_FOUND();
		if (flags & OP_FIND_PREFIX)
			target++;
	}
	if (file.Begin() < 0)
		return -1;

	bool written = false;
	if (exists) {
		slib::FileLineReader line(file.In());
		int rc;
		for (long number = 1; (rc = line.Next()) > 0; number++) {
			if (number == target) {
				if (file.WriteLine(szLine) < 0)
					return -1;
				written = true;
			}
			if (file.Write(line.Raw()) < 0)
				return -1;
		}
		if (rc < 0)
			return -1;
	}
	/* The target lies past the last line (or the file is new). */
	if (!written && (file.EndLine() < 0 || file.WriteLine(szLine) < 0))
		return -1;
	return file.Commit() < 0 ? -1 : 1;
}
