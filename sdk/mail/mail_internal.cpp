/* Host name and sender name for the notification mail. */
#include "mail_internal.h"

#include <cstring>
#include <unistd.h>

#include "internal/qeloinfo.h"
#include "slib/file.h"

namespace qelo
{

void MailIHostName(char *szBuf, size_t cbBuf)
{
	if (gethostname(szBuf, cbBuf) != 0)
		szBuf[0] = '\0';
	szBuf[cbBuf - 1] = '\0';
	szBuf[std::strcspn(szBuf, " .\t")] = '\0';
}

int MailIMailFrom(char *szBuf, int cbBuf)
{
	szBuf[0] = '\0';
	int r = SLIBFileGetKeyValue(kQeloInfoDefaults, "mailfrom", szBuf, cbBuf, 0);
	if (r < 0) {
		szBuf[0] = '\0';
		return -1;
	}
	return r > 0 ? 1 : 0;
}

} // namespace qelo
