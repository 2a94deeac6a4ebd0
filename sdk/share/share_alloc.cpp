/* Making a share record from a description. */
#include "qelo/share.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "toolkit/fail.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_alloc";

bool HasLineFeed(const char *sz)
{
	return sz && std::strchr(sz, '\n');
}

} // namespace

namespace qelo
{

PQELOSHARE SHAREIAlloc(const QELOSHARE *pDesc, bool fFromConf) noexcept
{
	if (!pDesc || !pDesc->szName || !pDesc->szPath || pDesc->fType < 0 ||
	    pDesc->bBrowseable < 0 || pDesc->fFtpDisable < 0)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	const char *texts[] = {pDesc->szName,         pDesc->szComment,   pDesc->szPath,
	                       pDesc->szInvalidUsers, pDesc->szWriteList, pDesc->szReadList};
	/* Every text becomes a line of the settings file: a line feed would
	 * start a line (or a section) of its own, a double quote would end the
	 * quoted comment. */
	for (const char *sz : texts) {
		if (HasLineFeed(sz))
			return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	}
	if (!fFromConf && pDesc->szComment && std::strchr(pDesc->szComment, '"'))
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	if (!QELOShareIsValidName(pDesc->szName))
		return SLIB_FAIL_NULL(ERR_BAD_SHARE_NAME);
	if (pDesc->szPath[0] != '/')
		return SLIB_FAIL_NULL(ERR_BAD_PATH);

	size_t size = sizeof(QELOSHARE);
	for (const char *sz : texts) {
		if (sz && *sz)
			size += std::strlen(sz) + 1;
	}
	if (size > INT32_MAX / 2)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	auto *share = static_cast<PQELOSHARE>(std::calloc(1, size));
	if (!share) {
		QELO_LOG(LOG_ERR, "errno=%d/%m, malloc failed.", errno);
		return SLIB_FAIL_NULL(ERR_OUT_OF_MEMORY);
	}
	char *base = reinterpret_cast<char *>(share);
	char *end = base + size;
	char *last = end - 1; /* the name's NUL: where empty texts point */
	char **fields[] = {&share->szName,         &share->szComment,   &share->szPath,
	                   &share->szInvalidUsers, &share->szWriteList, &share->szReadList};
	for (int i = 0; i < 6; i++) {
		const char *sz = texts[i];
		if (!sz || !*sz) {
			*fields[i] = last;
			continue;
		}
		size_t n = std::strlen(sz) + 1;
		end -= n;
		std::memcpy(end, sz, n);
		*fields[i] = end;
	}
	share->fType = pDesc->fType;
	share->bBrowseable = pDesc->bBrowseable;
	share->fFtpDisable = pDesc->fFtpDisable;
	share->cbAlloc = static_cast<int>(size);
	share->cbSize = static_cast<int>(size);
	return share;
}

} // namespace qelo

PQELOSHARE QELOShareAlloc(const QELOSHARE *pDesc) noexcept
{
	return qelo::SHAREIAlloc(pDesc, false);
}
