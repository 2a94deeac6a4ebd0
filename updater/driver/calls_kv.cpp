/* The driver's reads of system settings keys. */
#include "driver_internal.h"

#include "slib/file.h"

namespace updt
{

int CallGetKeyValue(const char *path, const char *key, char *buf, int size)
{
	return SLIBFileGetKeyValue(path, key, buf, size, 0);
}

} // namespace updt
