/* Reading the key=value lines of one [section] into a hash. */
#include "slib/file.h"

#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "str/str_internal.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_section";

/* Stores the line's trimmed key and value, split at its first '=', ended in
 * the block's buffer; lines without '=' or with an empty key are skipped.
 * 0, or -1 (hash full). */
int StoreLine(slib::BlockReader &in, std::string_view text, PSLIBSZHASH *ppHash)
{
	size_t eq = text.find('=');
	if (eq == text.npos)
		return 0;
	std::string_view key = slib::SLIBITrimView(text.substr(0, eq));
	std::string_view value = slib::SLIBITrimView(text.substr(eq + 1));
	if (key.empty())
		return 0;
	const char *k = slib::SLIBITerminate(in, key);
	const char *v = slib::SLIBITerminate(in, value);
	return SLIBSzHashSetValue(ppHash, k, v) < 0 ? -1 : 0;
}

/* Whether text is the header of the section. */
bool IsHeader(std::string_view text, const char *szSection)
{
	return SLIBFileIsSectionLine(text.data(), int(text.size())) &&
	       SLIBFileMatchSection(text.data(), int(text.size()), szSection) == 1;
}

} // namespace

int SLIBFileGetSection(const char *szPath, const char *szSection, PSLIBSZHASH *ppHash) noexcept
{
	if (!szPath || !szSection || !ppHash || !*ppHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::UniqueFd fd;
	off_t size;
	if (slib::SLIBIFileOpenBlocks(szPath, fd, size) < 0)
		return -1;

	/* Only a line holding "[name]" can be the header: the lines before it
	 * are passed over by a search, not looked at one by one. */
	size_t name_len = std::strlen(szSection);
	slib::MallocPtr<char> header(static_cast<char *>(std::malloc(name_len + 2)));
	if (!header)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	header.get()[0] = '[';
	std::memcpy(header.get() + 1, szSection, name_len);
	header.get()[name_len + 1] = ']';
	bool inside = false;
	slib::BlockReader in(fd.get(), size);
	int rc;
	while ((rc = in.Next()) > 0) {
		slib::BlockLines lines(in.Block());
		for (std::string_view raw;
		     (raw = inside ? lines.NextLine()
		                   : lines.NextLineWith({header.get(), name_len + 2}))
		             .data();) {
			std::string_view text = slib::SLIBILineText(raw);
			if (!inside) {
				inside = IsHeader(text, szSection);
				continue;
			}
			/* Any line that starts with '[' ends the section, header or not. */
			if (text.starts_with('['))
				return int((*ppHash)->nKey);
			if (StoreLine(in, text, ppHash) < 0)
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
	}
	if (rc < 0)
		return -1;
	return int((*ppHash)->nKey);
}
