#include "qelo/backup.h"

#include <cstdlib>

void QELONetBkpConfArrayFree(PQELONETBKPCONF *rgConf, int cBkpset) noexcept
{
	if (!rgConf || cBkpset <= 0)
		return;
	for (int i = 0; i < cBkpset; i++)
		QELONetBkpConfFree(rgConf[i]);
	std::free(rgConf);
}
