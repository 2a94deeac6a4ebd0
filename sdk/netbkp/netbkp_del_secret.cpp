#include "qelo/netbkp.h"

#include <cerrno>
#include <sys/stat.h>
#include <syslog.h>

#include "internal/log.h"
#include "netbkp_internal.h"
#include "slib/file.h"

namespace
{
constexpr char kSrc[] = "netbkp_del_secret";
constexpr char kFunc[] = "NetBackupDelSecret";
} // namespace

int NetBackupDelSecret(const char *szName) noexcept
{
	if (!szName)
		return -1;
	struct stat st;
	if (stat(qelo::kRsyncdSecrets, &st) != 0) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]\n", kSrc,
		               kFunc, __LINE__, qelo::kRsyncdSecrets, err);
		return -1;
	}
	/* Every line of the account, doubled or not. */
	std::string key = qelo::NetBkpSecretKey(szName);
	if (qelo::NetBkpDropSecretLines(key, 0) < 0) {
		slib::SLIBILog(LOG_ERR,
		               "%s %s(%d): SLIBFileSetLine(szFile=[%s], szKey=[%s]) failed (Delete "
		               "Failed)",
		               kSrc, kFunc, __LINE__, qelo::kRsyncdSecrets, key.c_str());
		return -1;
	}
	return 0;
}
