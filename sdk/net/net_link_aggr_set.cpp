#include "qelo/net.h"

#include <cstring>

#include "slibi/fail.h"
#include "net_internal.h"
#include "internal/holder.h"

namespace
{
constexpr char kSrc[] = "net_link_aggr_set";

/* Fills the record's slaves from the bond's slaves file; refusals (a ninth
 * or repeated name) are passed over. */
void FillPresentSlaves(QELONETLINKAGGR *pAggr, const char *szBond)
{
	qelo::ListHolder names{PslSLIBSzListAlloc(1024)};
	if (!names.p)
		return;
	int count = QELONetLinkAggrPhyGet(szBond, &names.p);
	for (int i = 0; i < count; ++i)
		(void) QELONetLinkAggrOptSlaveAdd(pAggr, SzSLIBSzListGet(names.p, i));
}

} // namespace

int QELONetLinkAggrSet(QELONETLINKAGGR *pWanted) noexcept
{
	/* The kernel takes no interface name of 16 characters: checked before
	 * the network goes down and the slaves are moved to the bond. */
	if (!pWanted || !pWanted->szName[0] ||
	    !std::memchr(pWanted->szName, '\0', sizeof(pWanted->szName)) ||
	    pWanted->iMode < QELO_BOND_MODE_NONE || pWanted->iMode > QELO_BOND_MODE_ACTIVE_BACKUP)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char bond[sizeof(pWanted->szName) + 1] = {};
	std::memcpy(bond, pWanted->szName, sizeof(pWanted->szName));

	QELONETLINKAGGR current;
	bool dissolve = false;
	if (QELONetLinkAggrGet(bond, &current) == 0) {
		if (std::memcmp(&current, pWanted, sizeof(current)) == 0)
			return 0;
		dissolve = true;
	}
	if (pWanted->iMode == QELO_BOND_MODE_NONE && pWanted->cSlave == 0)
		FillPresentSlaves(pWanted, bond);

	(void) slib::RunShell("/etc/rc.network stop > /dev/null 2>&1");
	int rc;
	if (pWanted->iMode == QELO_BOND_MODE_NONE) {
		rc = LinkAggrBondRemove(pWanted);
	} else {
		if (dissolve)
			(void) LinkAggrBondRemove(&current);
		rc = LinkAggrBondCreate(pWanted);
	}
	(void) slib::RunShell("/etc/rc.network start > /dev/null 2>&1");
	return rc;
}
