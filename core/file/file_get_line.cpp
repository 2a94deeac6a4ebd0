/* Reading the first or last line that matches a key. */
#include "slib/file.h"

#include <cstring>

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_line";
} // namespace

int SLIBFileGetLine(const char *szPath, const char *szKey, char *szBuf, int cbBuf,
                    int flags) noexcept
{
	if (!szPath || !szKey || !szBuf || cbBuf <= 0 || flags < 0)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::LineMatcher matcher;
	if (matcher.Init(szKey, flags) < 0)
		return -1;
	slib::StdioFile fp;
	if (slib::SLIBIFileOpenRead(szPath, fp) < 0)
		return -1;

	slib::FileLineReader line(fp.get());
	slib::FileLineReader found(fp.get());
	bool have = false;
	int rc;
	while ((rc = line.Next()) > 0) {
		int match = matcher.Match(line.Text());
		if (match < 0)
			return -1;
		if (!match)
			continue;
		found.Swap(line);
		have = true;
		if (!(flags & OP_FIND_LAST))
			break;
	}
	if (rc < 0)
		return -1;
	if (!have)
		return SLIB_NOT_FOUND();

	std::string_view text = found.Text();
	if (!text.empty() && text.back() == '\n')
		text.remove_suffix(1);
	std::memset(szBuf, 0, size_t(cbBuf));
	int needed = int(text.size()) + 1;
	if (needed > cbBuf)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	std::memcpy(szBuf, text.data(), text.size());
	return needed;
}
