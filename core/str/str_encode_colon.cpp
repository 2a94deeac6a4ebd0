/* Escaping ':' and ';' so that a value can stand in a colon-separated record. */
#include "slib/str.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "str_encode_colon";
} // namespace

int SLIBStrEncodeColon(const char *szSrc, char *szDst, int cbDst) noexcept
{
	if (!szSrc || !szDst || szSrc == szDst)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	int out = 0;
	for (const char *p = szSrc; *p; p++) {
		bool escaped = *p == ':' || *p == ';';
		/* Room for this byte (or pair) and the terminating 0. */
		if (out + (escaped ? 2 : 1) + 1 > cbDst) {
			if (out < cbDst)
				szDst[out] = '\0';
			return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
		}
		if (escaped) {
			szDst[out++] = ';';
			szDst[out++] = *p == ':' ? ',' : ';';
		} else {
			szDst[out++] = *p;
		}
	}
	if (out + 1 > cbDst)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	szDst[out] = '\0';
	return out;
}
