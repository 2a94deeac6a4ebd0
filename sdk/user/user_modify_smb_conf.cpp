/* Renamed users keep their place in the shares' user lists. */
#include "qelo/user.h"

#include <cstdlib>
#include <string>

#include "slibi/fail.h"
#include "qelo/share.h"
#include "qelo/userlist.h"
#include "internal/holder.h"
#include "share/share_renames.h"

namespace
{
constexpr char kSrc[] = "user_modify_smb_conf";

/* The list renamed into *out; 1 changed, 0 not, -1. */
int RenameList(const char *list, const SLIBSZHASH *map, std::string *out)
{
	char *result = nullptr;
	uint32_t cb = 0;
	int rc = QELOUserModifyListConfig(list, &result, &cb, map);
	if (rc < 0)
		return -1;
	*out = result;
	if (rc == 1)
		std::free(result);
	return rc;
}

} // namespace

int QELOUserModifySmbConf(const SLIBSZHASH *pMap) noexcept
{
	if (!pMap)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ShareDbHolder db(QELOShareDBOpen());
	if (!db.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	return qelo::ShareListsRewrite(db.p, [pMap](const char *list, std::string *out) {
		return RenameList(list, pMap, out);
	});
}
