#include "qelo/backup.h"

#include <cstdlib>

#include "backup_internal.h"

void QELOLocalBkpConfFree(PQELOLOCALBKPCONF pConf) noexcept
{
	if (!pConf)
		return;
	std::free(pConf->szName);
	for (const auto &k : qelo::kLocalStrKeys)
		std::free(pConf->*k.field);
	std::free(pConf);
}
