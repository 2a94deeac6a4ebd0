/* updt/flags.h - the migration flags: which configuration conversions a run must make.
 *
 * They are settled once, during the analysis, from the running build number
 * (and for a few from the model, the disk and the network interfaces), and
 * only read afterwards. Every flag is 0 or 1, except gfUpdatePhotoDB, a bit
 * mask (UPDT_PHOTODB_PHOTO, UPDT_PHOTODB_VIDEO). */
#ifndef UPDATER_UPDT_FLAGS_H
#define UPDATER_UPDT_FLAGS_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

#define UPDT_PHOTODB_PHOTO 0x1 /* photo-table column changes */
#define UPDT_PHOTODB_VIDEO 0x2 /* video tables */

extern int gfRemoveRcAtalk;
extern int gfRemovePapdConf;
extern int gfAddFtpAccounts;
extern int gfRemoveProfile;
extern int gfRemoveJumboFrameScript;
extern int gfSaveWriteableConfig; /* raised by the analysis itself */
extern int gfConvertMTUValue;
extern int gfRecoverFISDirTable; /* raised by the analysis itself */
extern int gfCapFTPPassivePorts;
extern int gfUpdatePhotoDB;
extern int gfDropMediaServerDB;
extern int gfDumpPgsqlDatabases;
extern int gfUpdateRsyncdConf;
extern int gfCopyMTUValueToEth0;
extern int gfUpdateRsyncdSecrets;
extern int gfUpdateSmmspGroup;
extern int gfConvertUsbBackup;
extern int gfChmodPhotoEaDir;
extern int gfUpdatePasswdHomes;
extern int gfCreateQeloUserConf;
extern int gfAddMailServerAccounts;
extern int gfConvertNetBackupSets;
extern int gfUpdateCodepageKey;
extern int gfSetBond0MTU;
extern int gfConvertFTPWriteOnly;
extern int gfConvertBondMode;
extern int gfConvertFTPBlockIP;
extern int gfLinkSqueezeCenterErrmsg;
extern int gfRemoveEventTest;
extern int gfTightenPermissions;

/* Raises the flags due for a system running build iBuild. Flags are only
 * ever raised, never cleared. */
void UPDTSetUpdateFlags(int iBuild) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
