#include "qelo/backup.h"

#include <string>
#include <vector>

#include "backup_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "localbkp_conf_set_one";
}

int QELOLocalBkpConfSetOne(const char *szOldBkpset, const QELOLOCALBKPCONF *pConf) noexcept
{
	if (!pConf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::vector<qelo::BkpKeyValue> pairs{{"dest_type", qelo::BkpDestName(pConf->iDestType)}};
	for (const auto &k : qelo::kLocalStrKeys) {
		const char *value = pConf->*k.field;
		pairs.push_back({k.key, value ? value : ""});
	}
	pairs.push_back({"incrbkp", std::to_string(pConf->fIncrBkp)});
	return qelo::BkpConfSetOne(SZF_LOCALBKP_CONF, szOldBkpset, pConf->szName, pairs);
}
