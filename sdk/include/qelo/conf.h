/* qelo/conf.h - keys of the system settings and small questions about the model.
 *
 * The running system's settings are "/etc/qeloinfo.conf", written as
 * key="value" lines under the lock lock_qeloinfo; its factory defaults
 * "/etc.defaults/qeloinfo.conf" describe the model. The yes/no questions
 * answer 0 on every failure, so to a caller a failed question reads as no.
 */
#ifndef QELO_CONF_H
#define QELO_CONF_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* Sets szKey of "/etc/qeloinfo.conf" to szValue (replacing its line, dropping
 * repeats, appending or creating the file), holding lock_qeloinfo exclusive
 * (5-second timeout). 0, or -1: ERR_BAD_PARAMETER for a missing argument, a
 * line feed in either or a double quote in the value; the lock's or the
 * writer's code. Nothing is written without the lock. */
int QELOINFOSetKeyValue(const char *szKey, const char *szValue) SLIB_NOEXCEPT;

/* 1 when the model supports RAID: "supportraid" of the factory defaults, as
 * printed by /bin/get_key_value, begins with "yes" in any case. Else 0. */
int QELOConfSupportRaid(void) SLIB_NOEXCEPT;

/* 1 on the small single-disk models: the factory "unique" string begins with
 * "sdkdebug" or ends with "_lumet", or the first line of
 * "/proc/sys/kernel/qelo_hw_version" ends with "-lumet". Else 0; a unique
 * string that is missing or shorter than 6 characters gives 0 at once. */
int QELOIsLumetModel(void) SLIB_NOEXCEPT;

/* The code page of the file services for a kind of SLIBUnicodeCodepageValueParse
 * (4: the media service, from "codepage_mediaservice"; others from
 * "codepage") into *piCodePage. 0, or -1 (ERR_BAD_PARAMETER, or the code of
 * the reader or parser that failed). */
int QELOConfCodePageGet(int iKind, int *piCodePage) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
