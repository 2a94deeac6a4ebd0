#include "qelo/share.h"

#include "internal/name_rule.h"

int QELOShareIsValidName(const char *szName) noexcept
{
	/* A share under a reserved section's name would be written as a second
	 * such section, whose keys the file service folds into that section. */
	return qelo::NameRuleOk(szName, 32) && QELOShareSectionTypeGet(szName) == 0 ? 1 : 0;
}
