/* Storing one finished section of the settings file. */
#include "share_internal.h"

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "share_db_set_one";

int SetShare(PQELOSHAREDB db, const SLIBSZHASH *hash, const char *section, PQELOGROUPDB groups,
             PQELOUSERDB users, bool *malformed)
{
	if (SLIBSzHashEnumKey(hash, nullptr) <= 0) {
		*malformed = true;
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	PQELOSHARE share = qelo::SHAREIAllocFromConf(section, hash, groups, users, malformed);
	if (!share) {
		QELO_LOG(LOG_ERR, "ShareAllocFromConf [%s] failed. qeloerr=0x%04X", section,
		         SLIBErrGet());
		return -1;
	}
	int rc = qelo::SHAREIStore(db, nullptr, share, true);
	int code = SLIBErrGet();
	QELOShareFree(share);
	if (rc != 0) {
		QELO_LOG(LOG_ERR, "QELOShareDBSet failed. qeloerr=0x%04X", code);
		/* Two sections whose names differ only in case: the first stays. */
		*malformed = code == ERR_SHARE_EXISTS;
	}
	return rc;
}

int SetReserved(PQELOSHAREDB db, PSLIBSZLIST list, const char *section, bool *malformed)
{
	if (list->nItem == 0) {
		*malformed = true;
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	if (QELOListDBSet(db->pDb, section, list) != 0) {
		QELO_LOG(LOG_ERR, "QELOListDBSet [%s] failed. qeloerr=0x%04X", section,
		         SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace

namespace qelo
{

int SHAREISetOne(PQELOSHAREDB pDb, PSLIBSZLIST pList, const SLIBSZHASH *pHash,
                 const char *szSection, int iSecType, PQELOGROUPDB pGroupDb, PQELOUSERDB pUserDb,
                 bool *pfMalformed) noexcept
{
	*pfMalformed = false;
	if (!pDb || !pDb->pDb || !pList || !pHash || !szSection)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (iSecType == kSectionReserved)
		return SetReserved(pDb, pList, szSection, pfMalformed);
	if (iSecType != kSectionShare) {
		QELO_LOG(LOG_ERR, "section type is unexpected! iSecType=%d", iSecType);
		*pfMalformed = true;
		return SLIB_FAIL(ERR_SHARE_SECTION_TYPE);
	}
	if (pGroupDb && pUserDb)
		return SetShare(pDb, pHash, szSection, pGroupDb, pUserDb, pfMalformed);
	ShareListStores stores;
	if (!stores.Open())
		return SLIB_FAIL(ERR_OPEN_FAILED);
	return SetShare(pDb, pHash, szSection, stores.groups.p, stores.users.p, pfMalformed);
}

} // namespace qelo

int ShareDBSetOne(PQELOSHAREDB pDb, PSLIBSZLIST pList, PSLIBSZHASH pHash, const char *szSection,
                  int iSecType) noexcept
{
	bool malformed = false;
	return qelo::SHAREISetOne(pDb, pList, pHash, szSection, iSecType, nullptr, nullptr,
	                          &malformed);
}
