/* Splitting a text into its non-empty tokens. */
#include "slib/str.h"

#include "str_internal.h"

int SLIBStrTok(const char *szText, const char *szDelim, PSLIBSZLIST *ppList) noexcept
{
	return slib::SLIBIStrSplit(szText, szDelim, ppList, false);
}
