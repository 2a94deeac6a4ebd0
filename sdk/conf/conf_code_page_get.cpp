#include "qelo/conf.h"

#include "slibi/fail.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "conf_code_page_get";
}

int QELOConfCodePageGet(int iKind, int *piCodePage) noexcept
{
	if (!piCodePage)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	const char *key = iKind == SLIB_CODEPAGE_KIND_MEDIA ? "codepage_mediaservice" : "codepage";
	char lang[8];
	if (SLIBFileGetKeyValue(qelo::kQeloInfo, key, lang, sizeof(lang), 0) <= 0)
		return -1;
	int cp = SLIBUnicodeCodepageValueParse(iKind, lang);
	if (cp < 0)
		return -1;
	*piCodePage = cp;
	return 0;
}
