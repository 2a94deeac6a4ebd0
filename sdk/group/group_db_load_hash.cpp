/* Copying a tree of the group store into a string hash. */
#include "group_internal.h"

#include <cstring>
#include <string>

#include "core/internal/fail.h"

namespace
{
constexpr char kSrc[] = "group_db_load_hash";
} // namespace

int GroupDBLoadHash(PQELOBDB pTree, PSLIBSZHASH *ppHash) noexcept
{
	if (!pTree || !ppHash || !*ppHash)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (QELOBDbCursorSetType(pTree, BDB_CURSOR_FIRST) != 0)
		return -1;
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = 0;
	std::string k, v;
	for (bool first = true;; first = false) {
		if (QELOBDbCursorGet(pTree, 1, &key, &cb_key, &data, &cb_data) != 0) {
			rc = SLIBErrGet() == ERR_END_OF_DATA ? 0 : -1;
			break;
		}
		if (first && QELOBDbCursorSetType(pTree, BDB_CURSOR_NEXT) != 0) {
			rc = -1;
			break;
		}
		k.assign(static_cast<char *>(key), ::strnlen(static_cast<char *>(key), cb_key));
		v.assign(static_cast<char *>(data), ::strnlen(static_cast<char *>(data), cb_data));
		if (SLIBSzHashSetValue(ppHash, k.c_str(), v.c_str()) < 0) {
			rc = -1;
			break;
		}
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}
