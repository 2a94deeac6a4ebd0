/* Text helpers shared by the string and the key=value file modules. */
#ifndef CORE_STR_STR_INTERNAL_H
#define CORE_STR_STR_INTERNAL_H

#include <string_view>

#include "slib/list.h"

namespace slib
{

/* The white space that every trim of the library removes. */
constexpr bool SLIBIIsTrimSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/* The trim of SLIBStrTrimSpace as a view: white space at both ends, then one
 * enclosing pair of double quotes. No copy is made, so readers can match
 * lines without allocating. */
constexpr std::string_view SLIBITrimView(std::string_view s)
{
	while (!s.empty() && SLIBIIsTrimSpace(s.front()))
		s.remove_prefix(1);
	while (!s.empty() && SLIBIIsTrimSpace(s.back()))
		s.remove_suffix(1);
	if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
		s = s.substr(1, s.size() - 2);
	return s;
}

/* strsep over a copy of szText, pushing each token (empty ones only when
 * keep_empty) onto *ppList. The number pushed, or -1 with the reason. */
int SLIBIStrSplit(const char *szText, const char *szDelim, PSLIBSZLIST *ppList,
                  bool keep_empty) noexcept;

} // namespace slib

#endif
