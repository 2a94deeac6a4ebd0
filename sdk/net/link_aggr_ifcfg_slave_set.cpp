#include <cstring>
#include <strings.h>

#include "slibi/fail.h"
#include "net_internal.h"
#include "internal/holder.h"
#include "slib/file.h"

namespace
{
constexpr char kSrc[] = "link_aggr_ifcfg_slave_set";

bool SetAll(PSLIBSZHASH *hash, std::initializer_list<const char *> pairs)
{
	for (auto it = pairs.begin(); it != pairs.end(); it += 2)
		if (SLIBSzHashSetValue(hash, it[0], it[1]) < 0)
			return false;
	return true;
}

} // namespace

namespace qelo
{

int NETIIfcfgSlaveSet(const char *szIf, int fEnslave, const char *szBond,
                      IfcfgSaves *saves) noexcept
{
	if (!szIf || !*szIf || (fEnslave && (!szBond || !*szBond)))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	HashHolder set{SLIBSzHashAlloc(512)};
	HashHolder del{SLIBSzHashAlloc(512)};
	if (!set.p || !del.p)
		return -1;
	std::string path = NETIIfcfgPath(szIf);
	bool ok = SetAll(&set.p, {"DEVICE", szIf});
	if (fEnslave) {
		ok = ok &&
		     SetAll(&set.p, {"BOOTPROTO", "none", "USERCTL", "no", "MASTER", szBond,
		                     "SLAVE", "yes"}) &&
		     SetAll(&del.p, {"IPADDR", "", "NETMASK", "", "NETWORK", "", "BROADCAST", ""});
	} else {
		char proto[64] = "";
		(void) SLIBFileGetKeyValue(path.c_str(), "BOOTPROTO", proto, sizeof(proto), 0);
		if (strcasecmp(proto, "static") != 0 && strcasecmp(proto, "dhcp") != 0)
			ok = ok && SetAll(&set.p, {"BOOTPROTO", "dhcp"});
		ok = ok &&
		     SetAll(&del.p, {"USERCTL", "", "BONDING_OPTS", "", "MASTER", "", "SLAVE", ""});
	}
	if (!ok)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (!saves->Save(path))
		return SLIB_FAIL(ERR_EXEC_FAILED);
	return SLIBFileSetKeys(path.c_str(), set.p, del.p, "%s=%s\n") < 0 ? -1 : 0;
}

} // namespace qelo

int LinkAggrIfcfgSlaveSet(const char *szIf, int fEnslave, const char *szBond) noexcept
{
	qelo::IfcfgSaves saves;
	return qelo::NETIIfcfgSlaveSet(szIf, fEnslave, szBond, &saves);
}
