/* Comparing the value of a key with an expected text. */
#include "slib/file.h"

#include <strings.h>

#include "toolkit/log.h"
#include "slib/err.h"

int SLIBFileCheckKeyValue(const char *szPath, const char *szKey, const char *szExpected,
                          int fDefault) noexcept
{
	if (!szPath || !szKey || !szExpected)
		return 0;
	char value[512];
	int rc = SLIBFileGetKeyValue(szPath, szKey, value, sizeof(value), 0);
	if (rc < 0) {
		slib::SLIBILog(LOG_ERR, "%s:%d SLIBFileGetKeyValue(%s) failed, qeloerr=0x%04X",
		               __FILE_NAME__, __LINE__, szKey, SLIBErrGet());
		return 0;
	}
	if (rc == 0)
		return fDefault;
	return strcasecmp(value, szExpected) == 0;
}
