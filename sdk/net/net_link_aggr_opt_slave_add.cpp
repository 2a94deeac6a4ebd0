#include "qelo/net.h"

#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "net_link_aggr_opt_slave_add";
}

int QELONetLinkAggrOptSlaveAdd(QELONETLINKAGGR *pAggr, const char *szSlave) noexcept
{
	if (!pAggr || !szSlave || pAggr->cSlave < 0 || pAggr->cSlave > QELO_BOND_SLAVE_MAX)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (pAggr->cSlave == QELO_BOND_SLAVE_MAX)
		return SLIB_FAIL(ERR_BOND_FULL);
	/* The slot holds 15 characters: a longer name is searched as stored. */
	char slot[sizeof(pAggr->rgszSlave[0])] = {};
	std::strncpy(slot, szSlave, sizeof(slot) - 1);
	auto count = static_cast<size_t>(pAggr->cSlave);
	if (std::bsearch(slot, pAggr->rgszSlave, count, sizeof(slot), LinkAggrSlaveCompare))
		return SLIB_FAIL(ERR_BOND_SLAVE_EXISTS);
	std::memcpy(pAggr->rgszSlave[count], slot, sizeof(slot));
	pAggr->cSlave++;
	std::qsort(pAggr->rgszSlave, count + 1, sizeof(slot), LinkAggrSlaveCompare);
	return 0;
}
