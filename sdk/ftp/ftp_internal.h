/* Helpers shared by the files of the FTP-list module. */
#ifndef SDK_FTP_FTP_INTERNAL_H
#define SDK_FTP_FTP_INTERNAL_H

#include <cstdio>
#include <functional>
#include <sys/file.h>

#include "slib/list.h"
#include "slib/lock.h"
#include "qeloi/writer_files.h"

namespace qelo
{

constexpr char kChrootList[] = QELOI_FTP_CHROOT_LIST;
/* Held by the chroot list's writers from its read to its replacement: the
 * lock of the account files, which the user operations that change the
 * list hold already (holds are counted per process). */
constexpr int kChrootLock = lock_pw | LOCK_EX | LOCK_NB;
constexpr char kHostsDeny[] = QELOI_HOSTS_DENY;
/* Held by the deny file's writers from its read to its replacement, so
 * that none renames its copy over lines another has removed meanwhile:
 * the family of the connection-security files. */
constexpr int kHostsDenyLock = lock_connect | LOCK_EX | LOCK_NB;

/* Calls fn with each name of the open chroot list (lines without their
 * line feed; '#' lines and empty lines skipped) until fn returns false.
 * true at the end of the file, false when fn stopped or a read failed. */
bool FTPIEachName(FILE *fp, const std::function<bool(const char *)> &fn) noexcept;

/* Rewrites the open chroot list in through a temporary sibling: each name
 * of the list for which keep returns true, then the items of pAppend (may
 * be NULL), each as "%s\n". The temporary gets the list's permission bits
 * and is synced before it replaces the list; on failure it is removed and
 * the list stays as it was. 0, or -1 with the code. */
int FTPIRewriteChroot(FILE *in, const std::function<bool(const char *)> &keep,
                      const SLIBSZLIST *pAppend) noexcept;
/* Writes every item of pList as "%s\n"; false with ERR_WRITE_FAILED. */
bool FTPIWriteNames(FILE *out, const SLIBSZLIST *pList) noexcept;

/* Whether text is a complete dotted-decimal address: four numbers of 0 to
 * 255 without leading zeros. The TCP wrappers compare such a client field
 * with a client's address text; "192.168.1." names a network to them, and
 * "010.0.0.11" matches no client, where a plain parser reads 8.0.0.11. */
bool FTPIIsDottedQuad(const char *text) noexcept;

} // namespace qelo

#endif
