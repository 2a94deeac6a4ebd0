#include "qelo/netbkp.h"

#include <initializer_list>
#include <strings.h>

int QELONetBkpIsReservedUser(const char *szName) noexcept
{
	if (!szName)
		return 0;
	for (const char *reserved : {"root", "admin", "rsync"})
		if (strcasecmp(szName, reserved) == 0)
			return 1;
	return 0;
}
