#include "qelo/group.h"

#include "internal/name_rule.h"

int QELOGroupIsValidName(const char *szName) noexcept
{
	return qelo::NameRuleOk(szName, 15) ? 1 : 0;
}
