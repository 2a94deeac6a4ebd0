/* The migration flags themselves: zero at start, raised by the analysis. */
#include "updt/flags.h"

constinit int gfRemoveRcAtalk = 0;
constinit int gfRemovePapdConf = 0;
constinit int gfAddFtpAccounts = 0;
constinit int gfRemoveProfile = 0;
constinit int gfRemoveJumboFrameScript = 0;
constinit int gfSaveWriteableConfig = 0;
constinit int gfConvertMTUValue = 0;
constinit int gfRecoverFISDirTable = 0;
constinit int gfCapFTPPassivePorts = 0;
constinit int gfUpdatePhotoDB = 0;
constinit int gfDropMediaServerDB = 0;
constinit int gfDumpPgsqlDatabases = 0;
constinit int gfUpdateRsyncdConf = 0;
constinit int gfCopyMTUValueToEth0 = 0;
constinit int gfUpdateRsyncdSecrets = 0;
constinit int gfUpdateSmmspGroup = 0;
constinit int gfConvertUsbBackup = 0;
constinit int gfChmodPhotoEaDir = 0;
constinit int gfUpdatePasswdHomes = 0;
constinit int gfCreateQeloUserConf = 0;
constinit int gfAddMailServerAccounts = 0;
constinit int gfConvertNetBackupSets = 0;
constinit int gfUpdateCodepageKey = 0;
constinit int gfSetBond0MTU = 0;
constinit int gfConvertFTPWriteOnly = 0;
constinit int gfConvertBondMode = 0;
constinit int gfConvertFTPBlockIP = 0;
constinit int gfLinkSqueezeCenterErrmsg = 0;
constinit int gfRemoveEventTest = 0;
constinit int gfTightenPermissions = 0;
