#include "qelo/user.h"

#include <cstring>

#include "internal/name_rule.h"

int QELOUserIsValidName(const char *szName) noexcept
{
	/* "." and ".." would make the home folder the homes root or its parent;
	 * text that is not well-formed UTF-8 cannot be upper-cased into a key. */
	if (szName && (std::strcmp(szName, ".") == 0 || std::strcmp(szName, "..") == 0))
		return 0;
	return qelo::NameRuleOk(szName, 64) ? 1 : 0;
}
