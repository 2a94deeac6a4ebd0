/* Appending a new [section] with the pairs of a hash. */
#include "slib/file.h"

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_add_section";
} // namespace

int ErrSLIBFileAddSection(const char *szPath, const char *szSection, PSLIBSZHASH pHash,
                          const char *szFormat) noexcept
{
	if (!szPath || !szSection || !pHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	bool quoted;
	if (slib::SLIBIKvCheckFormat(szFormat, &quoted) < 0 ||
	    slib::SLIBIKvCheckText(szSection, false) < 0 ||
	    slib::SLIBIKvCheckHash(pHash, quoted, false) < 0)
		return -1;

	slib::Append file;
	if (file.Open(szPath, false) < 0)
		return -1;
	slib::FileLineReader line(file.Stream());
	bool ends_with_newline = false;
	int rc;
	while ((rc = line.Next()) > 0) {
		std::string_view text = line.Text();
		if (SLIBFileIsSectionLine(text.data(), int(text.size())) &&
		    SLIBFileMatchSection(text.data(), int(text.size()), szSection) == 1)
			return 0;
		ends_with_newline = line.EndsWithNewline();
	}
	if (rc < 0)
		return -1;
	/* The empty line also ends an unterminated last line. */
	if (!ends_with_newline)
		(void) std::fputs("\n", file.Out());
	if (SLIBSzHashHash2File(file.Out(), szSection, pHash, szFormat) < 0)
		return -1;
	return file.Finish() < 0 ? -1 : 1;
}
