/* Pieces shared by the notification mail's operations. */
#ifndef SDK_MAIL_MAIL_INTERNAL_H
#define SDK_MAIL_MAIL_INTERNAL_H

#include <cstddef>

#include "internal/log.h"

/* The mail module's log lines: "<source> (<line>) ..." and "<source>:<line> ...",
 * the source being the file's kSrc. */
#define MAIL_LOG(fmt, ...)                                                                         \
	slib::SLIBILog(LOG_ERR, "%s (%d) " fmt, kSrc, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define MAIL_LOG_AT(fmt, ...)                                                                      \
	slib::SLIBILog(LOG_ERR, "%s:%d " fmt, kSrc, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace qelo
{

constexpr char kMailCompanyDefault[] = "Ostrabox";

/* The host name up to its first blank, '.' or tab (empty when unknown). */
void MailIHostName(char *szBuf, size_t cbBuf);
/* "mailfrom" of the factory defaults into szBuf: 1 when present (maybe
 * empty), 0 when absent (empty), -1 when it cannot be read (szBuf empty). */
int MailIMailFrom(char *szBuf, int cbBuf);

} // namespace qelo

#endif
