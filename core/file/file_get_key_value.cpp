/* Reading the value of one key. */
#include "slib/file.h"

#include <cstring>

#include "toolkit/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_key_value";
} // namespace

int SLIBFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf,
                        int flags) noexcept
{
	if (!szPath || !szKey || flags < 0 || (!szBuf && cbBuf != 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp;
	if (slib::SLIBIFileOpenRead(szPath, fp) < 0)
		return -1;

	slib::FileLineReader line(fp.get());
	slib::FileLineReader found(fp.get());
	std::string_view value;
	bool have = false;
	int rc;
	while ((rc = line.Next()) > 0) {
		if (!slib::SLIBIIsKeyLine(line.Text(), szKey))
			continue;
		slib::KeyLine k = slib::SLIBIParseKeyLine(line.Text());
		if (k.has_value) {
			/* Keep this line's buffer: the value points into it. */
			found.Swap(line);
			value = k.value;
			have = true;
		}
		if (!(flags & OP_FIND_LAST))
			break;
	}
	if (rc < 0)
		return -1;
	if (!have)
		return SLIB_NOT_FOUND();
	int needed = int(value.size()) + 1;
	if (szBuf && needed > cbBuf)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	if (szBuf) {
		std::memcpy(szBuf, value.data(), value.size());
		szBuf[value.size()] = '\0';
	}
	return needed;
}
