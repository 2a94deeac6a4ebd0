/* Keys and account-file lines of the user module: upper-casing, splitting
 * and the first steps of unpacking. */
#include "user_internal.h"

#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "user_internal_record";
} // namespace

namespace qelo
{

int USERIUpperKey(const char *szName, char *szKey) noexcept
{
	int n = SLIBUnicodeUTF8StrUpper(szName, szKey, kUserKeySize);
	if (n < 0)
		return -1;
	if (n >= kUserKeySize)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	return n;
}

int USERISplit(std::string_view line, std::string_view *fields, int max) noexcept
{
	int n = 0;
	for (;;) {
		size_t colon = line.find(':');
		if (n < max)
			fields[n] = line.substr(0, colon);
		n++;
		if (colon == std::string_view::npos)
			return n;
		line.remove_prefix(colon + 1);
	}
}

int USERIUnpackSplit(const char *szLine, void *const *ppBuf, const uint32_t *pcbBuf,
                     std::string_view *fields, int count) noexcept
{
	int code = 0;
	if (!szLine || !ppBuf || !pcbBuf || (*ppBuf && *pcbBuf == 0))
		code = ERR_BAD_PARAMETER;
	else if (USERISplit(szLine, fields, count) != count)
		code = ERR_BAD_RECORD;
	else if (fields[0].empty())
		code = ERR_USER_RECORD;
	if (code)
		SLIBErrSet(code, kSrc, __LINE__);
	return code ? -1 : 0;
}

int USERIUnpackGrow(void **ppBuf, uint32_t *pcbBuf, size_t need) noexcept
{
	if (QELOCheckAndRealloc(ppBuf, pcbBuf, static_cast<uint32_t>(need)) != 0) {
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	std::memset(*ppBuf, 0, *pcbBuf);
	return 0;
}

bool USERIHasLineBreak(const char *sz) noexcept
{
	return sz && std::strpbrk(sz, "\r\n") != nullptr;
}

} // namespace qelo
