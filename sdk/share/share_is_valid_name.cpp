/* The rule for share names. */
#include "qelo/share.h"

#include "internal/name_rule.h"

int QELOShareIsValidName(const char *szName) noexcept
{
	return qelo::NameRuleOk(szName, 32) ? 1 : 0;
}
