/* Rewriting, renaming or deleting a [section]. */
#include "slib/file.h"

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_modify_section";
} // namespace

int SLIBFileModifySection(const char *szPath, const char *szSection, const char *szNewName,
                          PSLIBSZHASH pHash, int op, const char *szFormat) noexcept
{
	if (!szPath || !szSection)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *name = szNewName ? szNewName : szSection;
	bool write_new = op & 0x1;
	bool quoted;
	if (slib::SLIBIKvCheckFormat(szFormat, &quoted) < 0 ||
	    slib::SLIBIKvCheckText(name, false) < 0 ||
	    (write_new && slib::SLIBIKvCheckHash(pHash, quoted, false) < 0))
		return -1;

	slib::Rewrite file;
	if (file.Open(szPath, false) < 0 || file.Begin() < 0)
		return -1;
	slib::FileLineReader line(file.In());
	bool inside = false;
	bool met = false;
	int rc;
	while ((rc = line.Next()) > 0) {
		std::string_view text = line.Text();
		if (text.starts_with('[')) {
			inside =
			        SLIBFileIsSectionLine(text.data(), int(text.size())) &&
			        SLIBFileMatchSection(text.data(), int(text.size()), szSection) == 1;
			if (inside) {
				met = true;
				if (write_new &&
				    SLIBSzHashHash2File(file.Out(), name, pHash, szFormat) < 0)
					return -1;
				continue;
			}
			/* Any other line starting with '[' ends the section, as
			 * for the readers, and is kept. */
		} else if (inside && !slib::SLIBIIsCommentLine(text)) {
			continue;
		}
		if (file.Write(line.Raw()) < 0)
			return -1;
	}
	if (rc < 0)
		return -1;
	/* Without the section the copy is identical; it is put in place all
	 * the same, as callers have always seen. */
	if (file.Commit() < 0)
		return -1;
	return met ? 1 : SLIB_NOT_FOUND();
}
