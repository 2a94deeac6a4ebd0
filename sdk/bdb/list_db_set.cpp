/* Storing a list as one record of a tree. */
#include "qelo/bdb.h"

#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "list_db_set";
} // namespace

int QELOListDBSet(PQELOBDB pDb, const char *szSection, PSLIBSZLIST pList) noexcept
{
	if (!pDb || !szSection || !pList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	/* '#', the name upper-cased in ASCII alone (whatever the locale), and a
	 * zero byte that is part of the key. */
	size_t cb_name = std::strlen(szSection);
	slib::MallocPtr<char> key{static_cast<char *>(std::malloc(cb_name + 2))};
	if (!key)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	key.get()[0] = '#';
	for (size_t i = 0; i < cb_name; i++) {
		char c = szSection[i];
		key.get()[i + 1] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
	}
	key.get()[cb_name + 1] = '\0';

	int cb_list = static_cast<int>(pList->cbSize);
	slib::MallocPtr<void> image{QELOListDBPack(pList, cb_list)};
	if (!image) {
		slib::SLIBILog(LOG_ERR, "%s (%d): errno=%d, QELOListDBPack() failed, section[%s]\n",
		               kSrc, __LINE__, SLIBErrGet(), szSection);
		return -1;
	}
	if (QELOBDbSet(pDb, key.get(), cb_name + 2, image.get(), cb_list) != 0) {
		slib::SLIBILog(LOG_ERR, "%s (%d): errno=%d, QELOBDbSet() failed, section[%s]\n",
		               kSrc, __LINE__, SLIBErrGet(), szSection);
		return -1;
	}
	return 0;
}
