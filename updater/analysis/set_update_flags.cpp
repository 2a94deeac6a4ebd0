#include "updt/flags.h"

#include <cstring>

#include "qelo/net.h"
#include "slib/file.h"
#include "toolkit/paths.h"

namespace
{

/* A conversion is due when the running build is older than the build that
 * brought the new layout. The thresholds mix "<" and "<=" exactly as the
 * layouts changed, so each row says which it is. */
struct Rule {
	int *flag;
	bool inclusive; /* b <= limit, else b < limit */
	int limit;
};

constexpr Rule kRules[] = {
        {&gfRemoveRcAtalk, true, 107},
        {&gfRemovePapdConf, true, 210},
        {&gfAddFtpAccounts, true, 229},
        {&gfRemoveProfile, true, 250},
        {&gfRemoveJumboFrameScript, true, 251},
        {&gfConvertMTUValue, true, 308},
        {&gfCapFTPPassivePorts, false, 660},
        {&gfDropMediaServerDB, false, 868},
        {&gfDumpPgsqlDatabases, true, 882},
        {&gfUpdateRsyncdConf, false, 484},
        {&gfCopyMTUValueToEth0, false, 548},
        {&gfUpdateRsyncdSecrets, true, 552},
        {&gfUpdateSmmspGroup, false, 556},
        {&gfConvertUsbBackup, true, 681},
        {&gfChmodPhotoEaDir, true, 702},
        {&gfUpdatePasswdHomes, true, 770},
        {&gfCreateQeloUserConf, true, 770},
        {&gfAddMailServerAccounts, false, 776},
        {&gfConvertNetBackupSets, true, 770},
        {&gfUpdateCodepageKey, false, 808},
        {&gfConvertFTPWriteOnly, false, 868},
        {&gfConvertBondMode, true, 886},
        {&gfConvertFTPBlockIP, true, 886},
        {&gfLinkSqueezeCenterErrmsg, false, 888},
        {&gfRemoveEventTest, true, 902},
        /* Builds up to 960 left the Samba password file and /etc/shadow readable
         * by others; the configuration stage takes that away. */
        {&gfTightenPermissions, true, 960},
};

constexpr int kBond0MtuLastBuild = 865;

/* A lone bond0 without its own stored MTU takes eth0's. An error reading the
 * key leaves the flag clear: only an absent or empty key raises it. */
bool Bond0NeedsMtu()
{
	QELONETIFINFO ifs[8];
	std::memset(ifs, 0, sizeof(ifs));
	if (QELONetGetInterfaceInfo(ifs, 8, QELO_NETIF_NO_BOND_SLAVE) != 1 ||
	    std::strcmp(ifs[0].szName, "bond0") != 0)
		return false;
	char mtu[16];
	return SLIBFileGetKeyValue(slib::kQeloInfo, "bond0_mtu", mtu, sizeof(mtu), 0) == 0;
}

} // namespace

void UPDTSetUpdateFlags(int iBuild) noexcept
{
	for (const Rule &rule : kRules) {
		if (rule.inclusive ? iBuild <= rule.limit : iBuild < rule.limit)
			*rule.flag = 1;
	}
	/* The photo tables changed in 425, the video tables in 482; both
	 * conversions start from the first database build, 401. */
	unsigned since_db = static_cast<unsigned>(iBuild) - 401u;
	if (since_db <= 23)
		gfUpdatePhotoDB |= UPDT_PHOTODB_PHOTO;
	if (since_db <= 80)
		gfUpdatePhotoDB |= UPDT_PHOTODB_VIDEO;
	if (iBuild <= kBond0MtuLastBuild && Bond0NeedsMtu())
		gfSetBond0MTU = 1;
}
