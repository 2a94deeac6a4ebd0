#include "slib/file.h"

#include <unistd.h>

int SLIBFileRemove(const char *szPath) noexcept
{
	return szPath ? unlink(szPath) : -1;
}
