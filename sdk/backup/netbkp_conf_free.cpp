#include "qelo/backup.h"

#include <cstdlib>

#include "backup_internal.h"

void QELONetBkpConfFree(PQELONETBKPCONF pConf) noexcept
{
	if (!pConf)
		return;
	std::free(pConf->szName);
	for (const auto &k : qelo::kNetStrKeys)
		std::free(pConf->*k.field);
	std::free(pConf);
}
