/* Joining texts with a separator into a growable buffer. */
#include "slib/str.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "toolkit/log.h"

namespace
{
constexpr char kSrc[] = "str_join";
} // namespace

int SLIBStrJoin(const char *const *rgszText, int n, const char *szSep, char **pszBuf,
                int *pcbBuf) noexcept
{
	if (!rgszText || n <= 0 || !szSep || !pszBuf || !pcbBuf || (*pszBuf && *pcbBuf < 1)) {
		slib::SLIBILog(LOG_ERR, "%s:%d Bad parameters!!", __FILE_NAME__, __LINE__);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}

	size_t sep_len = std::strlen(szSep);
	size_t total = 0;
	for (int i = 0; i < n; i++)
		if (rgszText[i])
			total += std::strlen(rgszText[i]) + sep_len;
	if (total == 0) {
		slib::SLIBILog(LOG_ERR, "%s:%d The input array is empty!!", __FILE_NAME__,
		               __LINE__);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	if (total >= INT_MAX) {
		slib::SLIBILog(LOG_ERR, "%s:%d Out of memory!!", __FILE_NAME__, __LINE__);
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}

	int need = static_cast<int>(total) + 1;
	if (!*pszBuf || *pcbBuf < need) {
		*pszBuf = static_cast<char *>(SLIBMemReallocOrFree(*pszBuf, need));
		if (!*pszBuf) {
			slib::SLIBILog(LOG_ERR, "%s:%d Out of memory!!", __FILE_NAME__, __LINE__);
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
		*pcbBuf = need;
	}

	char *out = *pszBuf;
	std::memset(out, 0, *pcbBuf);
	for (int i = 0; i < n; i++) {
		if (!rgszText[i])
			continue;
		size_t len = std::strlen(rgszText[i]);
		std::memcpy(out, rgszText[i], len);
		std::memcpy(out + len, szSep, sep_len);
		out += len + sep_len;
	}
	/* The separator after the last text is cut. */
	out[-static_cast<std::ptrdiff_t>(sep_len)] = '\0';
	return 0;
}
