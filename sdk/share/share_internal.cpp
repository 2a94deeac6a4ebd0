/* The share store's trees built from the settings file, and its keys and records. */
#include "share_internal.h"

#include <cstdio>
#include <iterator>
#include <cstring>
#include <strings.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "slib/unicode.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "share_internal";

/* One tree, its file the live name itself. */
constexpr qelo::CacheTree kTrees[] = {
        {"", 0, 0644, QELO_SHARE_CONF},
};

/* A freshly created tree filled from the settings file. */
int BuildFromConf(PQELOBDB *trees)
{
	slib::StdioFile fp(slib::SLIBIFopenRegular(QELO_SHARE_CONF));
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	QELOSHAREDB db{trees[0], qelo::kCacheChanging, 0};
	return qelo::SHAREIBuildTree(fp.get(), &db);
}

} // namespace

namespace qelo
{

const CacheKind kShareCache = {
        QELO_SHARE_DB_FILE,
        QELO_SHARE_DB_TMP_FILE,
        "/tmp/.db.qeloshare.lock",
        kTrees,
        std::size(kTrees),
        BuildFromConf,
        "Share",
};

int SHAREIUpperKey(const char *szName, char *szKey) noexcept
{
	int n = SLIBUnicodeUTF8StrUpper(szName, szKey, kShareKeySize);
	if (n < 0)
		return -1;
	if (n >= kShareKeySize)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	return n;
}

int SHAREIGet(PQELOBDB pTree, const char *szKey, PQELOSHARE *ppShare) noexcept
{
	void *data = nullptr;
	uint32_t cb = 0;
	if (QELOBDbGet(pTree, szKey, static_cast<uint32_t>(std::strlen(szKey) + 1), &data, &cb) !=
	    0)
		return -1;
	int rc = QELOShareDBUnPack(data, cb, ppShare);
	QELOBDbBufFree(data);
	return rc;
}

int SHAREIKindOf(const char *szName) noexcept
{
	if (std::strcmp(szName, "usbbackup") == 0)
		return QELO_SHARE_KIND_USB;
	if (strncasecmp(szName, "usbshare", 8) == 0 &&
	    std::strspn(szName + 8, "0123456789") == std::strlen(szName + 8))
		return QELO_SHARE_KIND_USB;
	if (std::strcmp(szName, "satashare") == 0 || std::strcmp(szName, "satabackup") == 0)
		return QELO_SHARE_KIND_ESATA;
	return QELO_SHARE_KIND_NORMAL;
}

} // namespace qelo
