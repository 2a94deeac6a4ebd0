/* Splitting a text into all its tokens, empty ones included. */
#include "slib/str.h"

#include "str_internal.h"

int SLIBStrSep(const char *szText, const char *szDelim, PSLIBSZLIST *ppList) noexcept
{
	return slib::SLIBIStrSplit(szText, szDelim, ppList, true);
}
