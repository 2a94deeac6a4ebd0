/* Whether the domain entries of a tree are due for reloading. */
#include "qelo/bdb.h"

#include <cstring>

#include "bdb_internal.h"
#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "bdb_domain_is_need_to_rebuild";
} // namespace

int QELOBDbDomainIsNeedToRebuild(PQELOBDB pDb) noexcept
{
	uint32_t now = static_cast<uint32_t>(time(nullptr));
	if (!pDb) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return 0;
	}
	uint32_t stamp = 0;
	if (qelo::BDBIValueGet(pDb, QELOBDB_KEY_EXPIRE_TIME, std::strlen(QELOBDB_KEY_EXPIRE_TIME),
	                       &stamp) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? 1 : 0;
	/* Unsigned: a stamp in the future gives a huge age and a reload. */
	return now - stamp > QELOBDB_DOMAIN_EXPIRE_SECONDS ? 1 : 0;
}
