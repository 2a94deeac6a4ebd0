/* The device of a partition name in the working device table. */
#include "updt/flash.h"

#include <syslog.h>

#include "flash_internal.h"

using namespace updt::flash;

const char *SzUPDTGetDeviceByName(const char *szPart) noexcept
{
	if (!szPart) {
		syslog(LOG_ERR, "%s(%d): parameter error", __func__, __LINE__);
		return nullptr;
	}
	for (const UPDTDEVICE *d = gDeviceTable; d->part; ++d)
		if (NameEquals(szPart, d->part))
			return d->dev;
	std::string_view name = FisName(szPart);
	syslog(LOG_ERR, "%s(%d): unknown partition name [%.*s]", __func__, __LINE__,
	       static_cast<int>(name.size()), name.data());
	return nullptr;
}
