/* The rule user, group and share names share: 1 to maxChars code points of
 * well-formed UTF-8; ASCII letters, digits, '.', '-', '_', blanks and any
 * non-ASCII character; no leading '-' or blank, no trailing blank. */
#ifndef SDK_INTERNAL_NAME_RULE_H
#define SDK_INTERNAL_NAME_RULE_H

#include <cstring>

#include "slib/unicode.h"

namespace qelo
{

inline bool NameRuleOk(const char *name, int maxChars)
{
	if (!name || !*name)
		return false;
	int chars = SLIBUnicodeUTF8StrCountChar(name);
	if (chars < 1 || chars > maxChars)
		return false;
	size_t len = std::strlen(name);
	if (name[0] == '-' || name[0] == ' ' || name[len - 1] == ' ')
		return false;
	for (size_t i = 0; i < len; i++) {
		auto c = static_cast<unsigned char>(name[i]);
		bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
		          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == ' ' ||
		          c >= 0x80;
		if (!ok)
			return false;
	}
	return true;
}

} // namespace qelo

#endif
