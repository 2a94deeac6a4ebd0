/* The driver's reads of system settings keys. */
#include "driver_internal.h"

namespace updt
{

int CallGetKeyValue(const char *path, const char *key, char *buf, int size)
{
	(void) path;
	(void) key;
	(void) buf;
	(void) size;
	/* Not linked: to the caller the key is unreadable. */
	LogNotLinked("SLIBFileGetKeyValue");
	return kNotRun;
}

} // namespace updt
