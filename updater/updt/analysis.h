/* updt/analysis.h - the examination of a patch before anything is changed.
 *
 * The analysis reads the running system's version and model from
 * "/etc.defaults", the patch's from the VERSION file of the working
 * directory, and checks model, build, major version and space. On the way it
 * raises the migration flags (updt/flags.h), clears the new-kernel flag for
 * running builds up to 350 and may write "defaultfs" into
 * "/etc/qeloinfo.conf"; those effects stay when a later rule refuses.
 */
#ifndef UPDATER_UPDT_ANALYSIS_H
#define UPDATER_UPDT_ANALYSIS_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* 0 when the patch is accepted, else the exit code of the first rule that
 * refused it: 7, 8, 6, 9, 13, 10, 12, 22, 16 (see updt/driver.h). Logs each
 * refusal; a refusal for system-partition space also sets the message file. */
int ErrUPDTIAnalyze_WholeSystem(void) SLIB_NOEXCEPT;

/* 1 when the system partition ("/dev/md0" on RAID models, else the first
 * partition of "/dev/hda") holds llNeedKiB plus a 10240 KiB margin; else 0,
 * also when its size cannot be read (logged). A negative need always fits. */
int UPDTIsSysPartitionSufficient(int64_t llNeedKiB) SLIB_NOEXCEPT;

/* 1 when "/dev/hda" has one of the two old layouts that may grow the first
 * partition: the third partition starts after sector 1333331 and the first
 * has exactly 273042 or 530082 sectors. Else 0. */
int UPDTIsSysPartitionResizable(int64_t llFirstSectors) SLIB_NOEXCEPT;

/* Compares dotted version texts (at most 32 characters each) part by part:
 * a part counts as its decimal value, or when that is 0 as -30 for "alpha",
 * -20 for "beta", -10 for "rc" (any case) and 0 for other text; a missing
 * part counts as 0. 1 when a is newer, -1 when b is, 0 when equal. */
int UPDTCompareVersion(const char *szA, const char *szB) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
