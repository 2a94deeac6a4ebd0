/* updt/keep.h - the settings an update may change, kept until it ends.
 *
 * Before the first conversion (the pre-flash steps, or on a whole-flash
 * device the configuration stage) the update keeps every file that it may
 * change, remove or create before its end: each one's content, mode and
 * owner, or that it did not exist. The record lies in the folder
 * "s@ttings" of the working folder, beside the partition backups, and is
 * whole on disk (synced, its index renamed into place last) before anything
 * changes. An update that ends with a failure puts every kept file back
 * (removed files restored, created files removed) before it reports; one
 * that ends well lets the record go.
 *
 * A run killed before its end leaves the record: the next run of the same
 * update (the record of the update in progress, updt/flash.h, names this
 * patch and folder) keeps it, as it holds the settings from before the
 * first change, and puts them back should that run fail too. Only a run
 * that kept the record, or kept it from such a run, ever puts it back. A run killed while putting
 * them back has marked the record so; the next run finishes the restore
 * before anything else. The record names the running system's version and
 * the patch's: one that another system or patch left in the working folder
 * (which serves every update) is never put back, and goes.
 */
#ifndef UPDATER_UPDT_KEEP_H
#define UPDATER_UPDT_KEEP_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

#define UPDT_KEPT_SETTINGS_DIR "s@ttings"

/* Makes the record, or keeps an earlier run's (finishing its restore
 * first when it was cut short). 0, or -1 (logged) when no whole record
 * could be made: nothing may change then. */
int UPDTKeepSettings(void) SLIB_NOEXCEPT;

/* Puts every kept file back and lets the record go. 0 (also when there is
 * no record), or -1 (each failure logged) with the record kept, marked for
 * the next run to finish. */
int UPDTRestoreSettings(void) SLIB_NOEXCEPT;

/* Lets the record go, after an update that ended well. */
void UPDTDropKeptSettings(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
