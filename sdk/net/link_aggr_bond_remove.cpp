#include <cstring>

#include "slibi/fail.h"
#include "net_internal.h"

namespace
{
constexpr char kSrc[] = "link_aggr_bond_remove";
}

int LinkAggrBondRemove(const QELONETLINKAGGR *pAggr) noexcept
{
	if (!pAggr || !pAggr->szName[0] || pAggr->cSlave < 0 || pAggr->cSlave > QELO_BOND_SLAVE_MAX)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::BondNames names;
	qelo::NETIBondNames(pAggr, &names);
	const char *bond = names.bond;
	const auto &slaves = names.slaves;

	/* The first slave takes the bond's file over, with its address
	 * settings; with no slave to take it, the bond's file stays. */
	if (pAggr->cSlave == 0 || !slaves[0][0])
		return SLIB_FAIL(ERR_EXEC_FAILED);
	qelo::IfcfgSaves saves;
	std::string bond_path = qelo::NETIIfcfgPath(bond);
	std::string first = qelo::NETIIfcfgPath(slaves[0]);
	if (!saves.Save(first))
		return SLIB_FAIL(ERR_EXEC_FAILED);
	if (qelo::NETIIfcfgCopy(bond_path, first) != 0) {
		saves.Restore();
		return SLIB_FAIL(ERR_EXEC_FAILED);
	}
	for (int i = 0; i < pAggr->cSlave; ++i) {
		if (!slaves[i][0])
			continue;
		if (qelo::NETIIfcfgSlaveSet(slaves[i], 0, nullptr, &saves) != 0) {
			saves.Restore();
			return -1;
		}
	}
	qelo::NETIIfcfgRemove(bond_path);
	saves.Drop();
	return 0;
}
