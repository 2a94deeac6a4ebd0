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
 * From the record on, the update notes the content of every kept file it
 * writes, before it goes in place. A failure puts a file back only where
 * the update changed it: a file that holds another content than the
 * update's, or that another had changed before the update wrote over it
 * (a person, or a system tool run while the update ran or between a killed
 * run and its rerun), stays as it is, and the update log names it. A file
 * made where none was goes only while it holds the update's own content.
 * Files that hold one thing together are put back whole or left whole,
 * never mixed: the account files (passwd, shadow, group, the group
 * descriptions, the Samba password file, qelouser.conf) with the homes
 * they name, and a conversion's source and target (the old USB backup's
 * keys and schedule with the local backup set made of them); each file
 * left with its set is named too. The account files are looked at and
 * put back under the locks that every writer of them takes.
 *
 * The record is used only while its folder is root's own and private (a
 * link there is never followed, anything else is set aside and named in
 * both logs), and only while each of its files is as it was taken: the
 * record of the update in progress holds their digests (SzUPDTKeptDigests
 * when taken, SzUPDTRecordedKeptDigests when checked) and its index names
 * only files an update keeps. A record that fails is never put back: the
 * run ends with its failure and both logs name it.
 *
 * A run killed before its end leaves the record: the next run of the same
 * update (the record of the update in progress, updt/flash.h, names this
 * patch and folder) keeps it, as it holds the settings from before the
 * first change, and puts them back should that run fail too; what the kept
 * record holds (the user's MTU before the run lowered it) is what the rerun
 * restores. Only a run that kept the record, or kept it from such a run,
 * ever puts it back. A run killed while putting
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
/* The MTU of eth0 while an update runs (the user's goes back at its end). */
#define UPDT_RUN_MTU "1500"

/* Makes the record, or keeps an earlier run's (finishing its restore
 * first when it was cut short). 0, or -1 (logged) when no whole record
 * could be made: nothing may change then. */
int UPDTKeepSettings(void) SLIB_NOEXCEPT;

/* Puts every kept file back and lets the record go. 0 (also when there is
 * no record), or -1 (each failure logged) with the record kept, marked for
 * the next run to finish. */
int UPDTRestoreSettings(void) SLIB_NOEXCEPT;

/* The value of szKey in the kept copy of szPath: the settings as they were
 * before the first change of this update, or of its earlier run cut short.
 * As SLIBFileGetKeyValue (> 0 found); 0 also when no record is kept or it
 * holds no such file; -1 when the record cannot be read. */
int UPDTKeptKeyValue(const char *szPath, const char *szKey, char *szValue,
                     int cbValue) SLIB_NOEXCEPT;

/* Puts back the settings that an earlier update, which another run now
 * lets go with the flash as it was before that update, kept in szDir (its
 * "s@ttings", named by the record of the update in progress), as a failed
 * run of that update would: only the files it changed and nobody else did.
 * Then the record goes. 0 (also when szDir holds no record); -1 (logged)
 * with the record kept, for the next run to finish. */
int UPDTPutBackEarlierSettings(const char *szDir) SLIB_NOEXCEPT;

/* The user's MTU that an earlier update, whose record another run now lets
 * go with the settings that update made, lowered for its run and kept in
 * szDir: set again where the settings still hold the lowered value. */
void UPDTPutBackEarlierMtu(const char *szDir) SLIB_NOEXCEPT;

/* The digest of each file of the record this run made or went on with,
 * as it took or checked them: one line "<file> <digest>" a file, for the
 * record of the update in progress (updt/flash.h) to hold; "" when it
 * kept none. Valid until the next call of UPDTKeepSettings. */
const char *SzUPDTKeptDigests(void) SLIB_NOEXCEPT;

/* Removes the siblings that writers killed while replacing a file the
 * update may change left beside it (updt's own runs, the SDK's writers),
 * whatever this run's end; a live writer's stay. */
void UPDTSweepDeadSiblings(void) SLIB_NOEXCEPT;

/* Lets the record go, after an update that ended well. */
void UPDTDropKeptSettings(void) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
