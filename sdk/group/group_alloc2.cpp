/* Filling a group record. */
#include "qelo/group.h"

#include <cstring>
#include <vector>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_alloc2";

bool Inside(const void *p, const QELOGROUP *group)
{
	auto a = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(group);
	return p && a >= start && a <= start + static_cast<uint32_t>(group->cbAlloc);
}

} // namespace

int QELOGroupAlloc2(PQELOGROUP *ppGroup, const char *szName, int gid,
                    const char *const *ppszMember) noexcept
{
	if (!ppGroup || !szName || !ppszMember)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The block may move: nothing may be read from it afterwards. */
	if (*ppGroup) {
		bool inside = Inside(szName, *ppGroup) || Inside(ppszMember, *ppGroup);
		for (const char *const *m = ppszMember; *m && !inside; m++)
			inside = Inside(*m, *ppGroup);
		if (inside)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	std::vector<const char *> kept;
	size_t need = sizeof(QELOGROUP) + std::strlen(szName) + 1;
	for (const char *const *m = ppszMember; *m; m++) {
		if (!**m || std::strcmp(*m, "nobody") == 0)
			continue;
		kept.push_back(*m);
		need += std::strlen(*m) + 1;
	}
	need += (kept.size() + 1) * sizeof(char *);
	if (need > INT32_MAX)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	void *block = *ppGroup;
	uint32_t cap = *ppGroup ? static_cast<uint32_t>((*ppGroup)->cbAlloc) : 0;
	if (QELOCheckAndRealloc(&block, &cap, static_cast<uint32_t>(need)) != 0) {
		*ppGroup = static_cast<PQELOGROUP>(block);
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	auto *group = static_cast<PQELOGROUP>(block);
	auto **array = reinterpret_cast<char **>(group + 1);
	char *out = reinterpret_cast<char *>(array + kept.size() + 1);
	size_t n = std::strlen(szName) + 1;
	std::memcpy(out, szName, n);
	group->szName = out;
	out += n;
	for (size_t i = 0; i < kept.size(); i++) {
		n = std::strlen(kept[i]) + 1;
		std::memcpy(out, kept[i], n);
		array[i] = out;
		out += n;
	}
	array[kept.size()] = nullptr;
	group->ppszMember = array;
	group->gid = gid;
	group->type = std::strchr(szName, '\\') ? QELO_GROUP_TYPE_DOMAIN : QELO_GROUP_TYPE_LOCAL;
	group->cbAlloc = static_cast<int>(cap);
	*ppGroup = group;
	return 0;
}
