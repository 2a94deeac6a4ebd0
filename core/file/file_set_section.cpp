/* Replacing a [section] by the pairs of a hash. */
#include "slib/file.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "file_set_section";
} // namespace

int ErrSLIBFileSetSection(const char *szPath, const char *szSection, const char *szNewName,
                          PSLIBSZHASH pHash, const char *szFormat) noexcept
{
	if (!pHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	return SLIBFileModifySection(szPath, szSection, szNewName, pHash, 1, szFormat);
}
