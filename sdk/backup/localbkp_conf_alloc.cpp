#include "qelo/backup.h"

#include <cstdlib>
#include <cstring>

#include "backup_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "localbkp_conf_alloc";
}

PQELOLOCALBKPCONF QELOLocalBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash) noexcept
{
	if (!szName || !*szName)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	auto *conf = static_cast<PQELOLOCALBKPCONF>(std::calloc(1, sizeof(QELOLOCALBKPCONF)));
	if (!conf)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	conf->iDestType =
	        qelo::BkpDestCode(pHash ? SzSLIBSzHashGetValue(pHash, "dest_type") : nullptr);
	conf->fIncrBkp = qelo::BkpInt(pHash, "incrbkp", 0);
	conf->szName = strdup(szName);
	bool ok = conf->szName != nullptr;
	for (const auto &k : qelo::kLocalStrKeys)
		ok = (conf->*k.field = qelo::BkpStrDup(pHash, k.key)) != nullptr && ok;
	if (!ok) {
		QELOLocalBkpConfFree(conf);
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	}
	return conf;
}
