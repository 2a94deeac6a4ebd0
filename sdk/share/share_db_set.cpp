/* Storing one share: a new one, or one replacing (and maybe renaming) a
 * stored share. */
#include "qelo/share.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "toolkit/byte_order.h"
#include "slibi/fail.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_db_set";
} // namespace

namespace qelo
{

int SHAREIStore(PQELOSHAREDB pDb, const char *szOldName, const QELOSHARE *pDesc,
                bool fFromConf) noexcept
{
	if (!pDb || !pDb->pDb || !pDesc || !pDesc->szName)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char key[kShareKeySize], old_key[kShareKeySize];
	if (SHAREIUpperKey(pDesc->szName, key) < 0)
		return -1;
	if (szOldName && SHAREIUpperKey(szOldName, old_key) < 0)
		return -1;
	/* A comment or path that the stored share already holds is not the
	 * caller's to vouch for: it came from the settings file. */
	unsigned kept = fFromConf ? kShareKeptAll : 0;
	unsigned file_only = fFromConf ? 0 : SHAREIFileOnlyTexts(pDesc);
	PQELOSHARE old = nullptr;
	if (szOldName && file_only && SHAREIGet(pDb->pDb, old_key, &old) == 0) {
		if ((file_only & kShareKeptComment) &&
		    std::strcmp(old->szComment, pDesc->szComment) == 0)
			kept |= kShareKeptComment;
		if ((file_only & kShareKeptPath) && std::strcmp(old->szPath, pDesc->szPath) == 0)
			kept |= kShareKeptPath;
	}
	QELOShareFree(old);

	/* Made and packed before anything in the store changes. */
	qelo::ShareHolder share(SHAREIAlloc(pDesc, kept));
	if (!share.p)
		return -1;
	std::unique_ptr<unsigned char, decltype(&std::free)> image(
	        static_cast<unsigned char *>(QELOShareDBPack(share.p)), &std::free);
	if (!image)
		return -1;
	uint32_t length = slib::LoadLE32(image.get() + 40);

	int cb_key = static_cast<int>(std::strlen(key));
	bool renamed = szOldName && std::strcmp(old_key, key) != 0;
	/* A new share, or a rename, may not take another share's place. */
	if ((!szOldName || renamed) && QELOShareDBCheckExists(pDb, key, cb_key, nullptr, 0))
		return SLIB_FAIL(ERR_SHARE_EXISTS);
	ShareCacheRef r(pDb);
	if (CacheBeginChange(kShareCache, r.ref) != 0)
		return -1;
	if (renamed &&
	    QELOBDbDelete(pDb->pDb, old_key, static_cast<uint32_t>(std::strlen(old_key) + 1)) !=
	            0 &&
	    SLIBErrGet() != ERR_NOT_FOUND)
		return -1;
	if (QELOBDbSet(pDb->pDb, key, static_cast<uint32_t>(cb_key + 1), image.get(), length) !=
	    0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet [%s] failed. qeloerr=0x%04X", key, SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace qelo

int QELOShareDBSet(PQELOSHAREDB pDb, const char *szOldName, const QELOSHARE *pDesc) noexcept
{
	return qelo::SHAREIStore(pDb, szOldName, pDesc, false);
}
