/* The rule for local user names. */
#include "qelo/user.h"

#include <cstring>

#include "slib/unicode.h"

namespace
{
constexpr int kMaxChars = 64;

bool AllowedByte(unsigned char c)
{
	return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
	       c == '.' || c == '-' || c == '_' || c == ' ' || c >= 0x80;
}

} // namespace

int QELOUserIsValidName(const char *szName) noexcept
{
	if (!szName || !*szName)
		return 0;
	/* "." and ".." would make the home folder the homes root or its parent. */
	if (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0)
		return 0;
	/* Text that is not well-formed UTF-8 cannot be upper-cased into a key. */
	int chars = SLIBUnicodeUTF8StrCountChar(szName);
	if (chars < 1 || chars > kMaxChars)
		return 0;
	size_t len = std::strlen(szName);
	if (szName[0] == '-' || szName[0] == ' ' || szName[len - 1] == ' ')
		return 0;
	for (size_t i = 0; i < len; i++) {
		if (!AllowedByte(static_cast<unsigned char>(szName[i])))
			return 0;
	}
	return 1;
}
