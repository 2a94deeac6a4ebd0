#include "qelo/ddns.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "slib/file.h"
#include "slib/hash.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "ddns_config_get";
constexpr char kFunc[] = "QELODDNSConfigGet";
constexpr char kDdnsConf[] = "/etc/ddns.conf";

} // namespace

int QELODDNSConfigGet(const char *szProvider, QELODDNSINFO *pInfo) noexcept
{
	if (!szProvider || !pInfo)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::HashHolder hash{SLIBSzHashAlloc(1024)};
	if (!hash.p) {
		int err = errno;
		slib::SLIBILog(
		        LOG_ERR,
		        "%s(%s:%d): Failed to allocate hash for name %s in file %s, errno=%s/%d, "
		        "qelo_error=[%X]\n",
		        kFunc, kSrc, __LINE__, szProvider, kDdnsConf, std::strerror(err), err,
		        SLIBErrGet());
		return -1;
	}
	int keys = SLIBFileGetSection(kDdnsConf, szProvider, &hash.p);
	if (keys < 0) {
		int err = errno;
		slib::SLIBILog(LOG_ERR,
		               "%s(%s:%d): Failed to get section from %s by name %s , ret=%d, "
		               "errno=%s/%d\n",
		               kFunc, kSrc, __LINE__, kDdnsConf, szProvider, keys,
		               std::strerror(err), err);
		return -1;
	}
	if (keys == 0)
		return 0;

	std::snprintf(pInfo->szProvider, sizeof(pInfo->szProvider), "%s", szProvider);
	struct {
		const char *key;
		char *field;
		size_t size;
	} const wanted[] = {
	        {"hostname", pInfo->szHostname, sizeof(pInfo->szHostname)},
	        {"username", pInfo->szUsername, sizeof(pInfo->szUsername)},
	        {"passwd", pInfo->szPasswd, sizeof(pInfo->szPasswd)},
	};
	int result = 1;
	for (const auto &w : wanted) {
		const char *value = SzSLIBSzHashGetValue(hash.p, w.key);
		if (value) {
			std::snprintf(w.field, w.size, "%s", value);
			continue;
		}
		int err = errno;
		slib::SLIBILog(LOG_ERR,
		               "%s(%s:%d): Failed to get by key %s by name %s at %s, errno=%s/%d\n",
		               kFunc, kSrc, __LINE__, w.key, szProvider, kDdnsConf,
		               std::strerror(err), err);
		result = -1;
	}
	return result;
}
