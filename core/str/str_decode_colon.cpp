/* Undoing the colon escaping of SLIBStrEncodeColon. */
#include "slib/str.h"

#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "str_decode_colon";
} // namespace

int SLIBStrDecodeColon(const char *szSrc, char *szDst, int cbDst) noexcept
{
	if (!szSrc || !szDst || szSrc == szDst)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (cbDst <= 0 || std::strlen(szSrc) + 1 > size_t(cbDst))
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);

	int out = 0;
	for (const char *p = szSrc; *p; p++) {
		if (*p != ';') {
			szDst[out++] = *p;
			continue;
		}
		/* Only ";," and ";;" are escapes; anything else ends the text. */
		if (p[1] == ',')
			szDst[out++] = ':';
		else if (p[1] == ';')
			szDst[out++] = ';';
		else
			break;
		p++;
	}
	szDst[out] = '\0';
	return out;
}
