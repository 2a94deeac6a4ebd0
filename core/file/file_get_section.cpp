/* Reading the key=value lines of one [section] into a hash. */
#include "slib/file.h"

#include "toolkit/fail.h"
#include "str/str_internal.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_section";

/* Stores the line's trimmed key and value, split at its first '='; lines
 * without '=' or with an empty key are skipped. 0, or -1 (hash full). */
int StoreLine(slib::LineReader &line, PSLIBSZHASH *ppHash)
{
	std::string_view text = line.Text();
	size_t eq = text.find('=');
	if (eq == text.npos)
		return 0;
	std::string_view key = slib::SLIBITrimView(text.substr(0, eq));
	std::string_view value = slib::SLIBITrimView(text.substr(eq + 1));
	if (key.empty())
		return 0;
	/* Terminate both inside the line's own buffer. */
	char *base = line.Data();
	base[key.data() + key.size() - base] = '\0';
	base[value.data() + value.size() - base] = '\0';
	return SLIBSzHashSetValue(ppHash, key.data(), value.data()) < 0 ? -1 : 0;
}

} // namespace

int SLIBFileGetSection(const char *szPath, const char *szSection, PSLIBSZHASH *ppHash) noexcept
{
	if (!szPath || !szSection || !ppHash || !*ppHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp;
	if (slib::SLIBIFileOpenRead(szPath, fp) < 0)
		return -1;

	slib::FileLineReader line(fp.get());
	bool inside = false;
	int rc;
	while ((rc = line.Next()) > 0) {
		std::string_view text = line.Text();
		if (!inside) {
			inside =
			        SLIBFileIsSectionLine(text.data(), int(text.size())) &&
			        SLIBFileMatchSection(text.data(), int(text.size()), szSection) == 1;
			continue;
		}
		/* Any line that starts with '[' ends the section, header or not. */
		if (text.starts_with('['))
			break;
		if (StoreLine(line, ppHash) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	if (rc < 0)
		return -1;
	return int((*ppHash)->nKey);
}
