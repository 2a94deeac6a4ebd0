/* Pointing a key or data item at bytes. */
#include "bdb_internal.h"

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "bdb_dbt_set";
} // namespace

int QELOBDbDBTSet(DBT *pItem, const void *pData, size_t cb) noexcept
{
	if (!pItem)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The library's item holds a writable pointer but never writes through
	 * it for keys and data given to get, put and del. */
	pItem->data = const_cast<void *>(pData);
	pItem->size = cb;
	return 0;
}
