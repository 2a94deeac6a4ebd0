#include "qelo/backup.h"

#include <string>
#include <vector>

#include "backup_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "netbkp_conf_set_one";
}

int QELONetBkpConfSetOne(const char *szOldBkpset, const QELONETBKPCONF *pConf) noexcept
{
	if (!pConf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::vector<qelo::BkpKeyValue> pairs;
	for (const auto &k : qelo::kNetStrKeys) {
		const char *value = pConf->*k.field;
		if (!value)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
		pairs.push_back({k.key, value});
	}
	for (const auto &k : qelo::kNetIntKeys)
		pairs.push_back({k.key, std::to_string(pConf->*k.field)});
	return qelo::BkpConfSetOne(SZF_NETBKP_CONF, szOldBkpset, pConf->szName, pairs);
}
