#include "qelo/backup.h"

#include <cstdlib>

void QELOLocalBkpConfArrayFree(PQELOLOCALBKPCONF *rgConf, int cBkpset) noexcept
{
	if (!rgConf || cBkpset <= 0)
		return;
	for (int i = 0; i < cBkpset; i++)
		QELOLocalBkpConfFree(rgConf[i]);
	std::free(rgConf);
}
