/* The FIS entry of a partition name. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

int GetIdxByName(const char *szPart, const QELOFISENTRY *pEntries, int count) noexcept
{
	if (!szPart || !pEntries) {
		syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return -1;
	}
	for (int i = 0; i < count; ++i)
		if (NameEquals(pEntries[i].name, szPart))
			return i;
	std::string_view name = FisName(szPart);
	syslog(LOG_ERR, "%s(%d): unknown partition name [%.*s]", __func__, __LINE__,
	       static_cast<int>(name.size()), name.data());
	return -1;
}
