#include "qelo/mail.h"

#include <cstdlib>
#include <initializer_list>

void QELOMailFree(QELOMAILINFO *pInfo) noexcept
{
	if (!pInfo)
		return;
	for (char **p :
	     {&pInfo->szServer, &pInfo->szUser, &pInfo->szPass, &pInfo->szMail1, &pInfo->szMail2}) {
		std::free(*p);
		*p = nullptr;
	}
}
