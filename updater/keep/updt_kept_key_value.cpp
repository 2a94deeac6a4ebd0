/* A setting as the update found it before its first change. */
#include "updt/keep.h"

#include "keep_internal.h"

using namespace updt::keep;

int UPDTKeptKeyValue(const char *szPath, const char *szKey, char *szValue, int cbValue) noexcept
{
	if (!szPath || !RecordOfThisUpdate())
		return 0;
	return KeptKeyValue(szPath, szKey, szValue, cbValue);
}
