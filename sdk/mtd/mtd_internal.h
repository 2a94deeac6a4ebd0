/* Helpers shared by the MTD module's operations. */
#ifndef SDK_MTD_MTD_INTERNAL_H
#define SDK_MTD_MTD_INTERNAL_H

#include <cstdint>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include "qelo/mtd.h"
#include "toolkit/byte_order.h"

namespace qelo::mtd
{

/* open() with O_CLOEXEC, retried on EINTR. */
int OpenDevice(const char *szDev, int flags);
/* OpenDevice(szDev, O_RDWR) for a request; a failed open is logged as the
 * caller's (szFunc, line) and gives -1. */
int OpenForRequest(const char *szFunc, int line, const char *szDev);
/* ioctl() retried on EINTR. */
int Request(int fd, unsigned long request, void *arg);

/* MEMGETINFO on an open device, logging a failure with szFunc and line, the
 * caller's own: 0, or -1. */
int InfoForRequest(const char *szFunc, int line, const char *szDev, int fd, mtd_info_user *info);

/* A 256-byte entry as it lies on flash into its in-memory copy. */
void DecodeFisEntry(const unsigned char *raw, QELOFISENTRY *entry);

} // namespace qelo::mtd

#endif
