#include <cstring>
#include <strings.h>

#include "slibi/fail.h"
#include "net_internal.h"
#include "internal/holder.h"
#include "slib/file.h"

namespace
{
constexpr char kSrc[] = "link_aggr_bond_create";

const char *BondingOpts(int mode)
{
	switch (mode) {
	case QELO_BOND_MODE_8023AD:
		return "\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"";
	case QELO_BOND_MODE_BALANCE_ALB:
		return "\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"";
	default:
		return "\"mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0\"";
	}
}

/* The bond's own file: a copy of the first slave's with the bond's keys. */
int WriteBondFile(const QELONETLINKAGGR *pAggr, const std::string &path)
{
	qelo::HashHolder set{SLIBSzHashAlloc(512)};
	qelo::HashHolder del{SLIBSzHashAlloc(512)};
	if (!set.p || !del.p)
		return -1;
	char proto[64] = "";
	(void) SLIBFileGetKeyValue(path.c_str(), "BOOTPROTO", proto, sizeof(proto), 0);
	bool keep = strcasecmp(proto, "static") == 0 || strcasecmp(proto, "dhcp") == 0;
	const char *pairs[][2] = {
	        {"BOOTPROTO", keep ? proto : "dhcp"},
	        {"DEVICE", pAggr->szName},
	        {"ONBOOT", "yes"},
	        {"USERCTL", "no"},
	        {"BONDING_OPTS", BondingOpts(pAggr->iMode)},
	};
	for (const auto &kv : pairs)
		if (SLIBSzHashSetValue(&set.p, kv[0], kv[1]) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (SLIBSzHashSetValue(&del.p, "MASTER", "") < 0 ||
	    SLIBSzHashSetValue(&del.p, "SLAVE", "") < 0)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	return SLIBFileSetKeys(path.c_str(), set.p, del.p, "%s=%s\n") < 0 ? -1 : 0;
}

} // namespace

int LinkAggrBondCreate(const QELONETLINKAGGR *pAggr) noexcept
{
	if (!pAggr || !pAggr->szName[0] || pAggr->cSlave < 2 ||
	    pAggr->cSlave > QELO_BOND_SLAVE_MAX || pAggr->iMode <= QELO_BOND_MODE_NONE ||
	    pAggr->iMode > QELO_BOND_MODE_ACTIVE_BACKUP)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	for (int i = 0; i < pAggr->cSlave; ++i)
		if (!pAggr->rgszSlave[i][0])
			return SLIB_FAIL(ERR_BAD_PARAMETER);

	qelo::BondNames names;
	qelo::NETIBondNames(pAggr, &names);
	const char *bond = names.bond;
	const auto &slaves = names.slaves;

	qelo::IfcfgSaves saves;
	std::string bond_path = qelo::NETIIfcfgPath(bond);
	if (!saves.Save(bond_path))
		return SLIB_FAIL(ERR_EXEC_FAILED);
	/* The bond starts as a copy of its first slave, with its address. */
	(void) qelo::NETIIfcfgCopy(qelo::NETIIfcfgPath(slaves[0]), bond_path);
	int rc = WriteBondFile(pAggr, bond_path);
	for (int i = 0; rc == 0 && i < pAggr->cSlave; ++i)
		rc = qelo::NETIIfcfgSlaveSet(slaves[i], 1, bond, &saves);
	if (rc != 0) {
		saves.Restore();
		return -1;
	}
	saves.Drop();
	return 0;
}
