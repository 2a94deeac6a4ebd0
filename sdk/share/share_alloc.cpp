/* Making a share record from a description. */
#include "qelo/share.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "internal/log.h"
#include "share_internal.h"

namespace
{
constexpr char kSrc[] = "share_alloc";

bool Holds(const char *sz, const char *chars)
{
	return sz && std::strpbrk(sz, chars);
}

/* The file service reads a trailing backslash as the line going on. */
bool EndsInBackslash(const char *sz)
{
	size_t n = sz ? std::strlen(sz) : 0;
	return n > 0 && sz[n - 1] == '\\';
}

/* 0 when the description can be made into a record, else the code of its
 * refusal. */
int Refusal(const QELOSHARE *pDesc, unsigned fKept)
{
	if (!pDesc || !pDesc->szName || !pDesc->szPath || pDesc->fType < 0 ||
	    pDesc->bBrowseable < 0 || pDesc->fFtpDisable < 0)
		return ERR_BAD_PARAMETER;
	/* Every text becomes a line of the settings file: a line feed would
	 * start a line (or a section) of its own, a carriage return ends the
	 * line for other readers of the file. */
	for (const char *sz : {pDesc->szName, pDesc->szComment, pDesc->szPath,
	                       pDesc->szInvalidUsers, pDesc->szWriteList, pDesc->szReadList}) {
		if (Holds(sz, "\n"))
			return ERR_BAD_PARAMETER;
	}
	for (const char *sz :
	     {pDesc->szName, pDesc->szInvalidUsers, pDesc->szWriteList, pDesc->szReadList}) {
		if (Holds(sz, "\r"))
			return ERR_BAD_PARAMETER;
	}
	/* A double quote would also end the quoted comment. */
	unsigned refused = qelo::SHAREIFileOnlyTexts(pDesc) & ~fKept;
	if ((refused & qelo::kShareKeptComment) ||
	    ((refused & qelo::kShareKeptPath) && Holds(pDesc->szPath, "\r")))
		return ERR_BAD_PARAMETER;
	if (!QELOShareIsValidName(pDesc->szName))
		return ERR_BAD_SHARE_NAME;
	if (pDesc->szPath[0] != '/' || (refused & qelo::kShareKeptPath))
		return ERR_BAD_PATH;
	return 0;
}

} // namespace

namespace qelo
{

unsigned SHAREIFileOnlyTexts(const QELOSHARE *pDesc) noexcept
{
	unsigned texts = 0;
	if (Holds(pDesc->szComment, "\"\r"))
		texts |= kShareKeptComment;
	if (Holds(pDesc->szPath, "\r") || EndsInBackslash(pDesc->szPath))
		texts |= kShareKeptPath;
	return texts;
}

PQELOSHARE SHAREIAlloc(const QELOSHARE *pDesc, unsigned fKept) noexcept
{
	if (int code = Refusal(pDesc, fKept))
		return SLIB_FAIL_NULL(code);
	const char *texts[] = {pDesc->szName,         pDesc->szComment,   pDesc->szPath,
	                       pDesc->szInvalidUsers, pDesc->szWriteList, pDesc->szReadList};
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
	return qelo::SHAREIAlloc(pDesc, 0);
}
