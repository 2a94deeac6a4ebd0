#include "qelo/backup.h"

#include <cstdlib>
#include <cstring>

#include "backup_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "netbkp_conf_alloc";
}

PQELONETBKPCONF QELONetBkpConfAlloc(const char *szName, const SLIBSZHASH *pHash) noexcept
{
	if (!szName || !*szName)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	auto *conf = static_cast<PQELONETBKPCONF>(std::calloc(1, sizeof(QELONETBKPCONF)));
	if (!conf)
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	for (const auto &k : qelo::kNetIntKeys)
		conf->*k.field = qelo::BkpInt(pHash, k.key, k.absent);
	conf->szName = strdup(szName);
	bool ok = conf->szName != nullptr;
	for (const auto &k : qelo::kNetStrKeys)
		ok = (conf->*k.field = qelo::BkpStrDup(pHash, k.key)) != nullptr && ok;
	if (!ok) {
		QELONetBkpConfFree(conf);
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	}
	return conf;
}
