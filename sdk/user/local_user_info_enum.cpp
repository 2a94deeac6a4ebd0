/* Listing the local users with their ids. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/file.h>

#include "slibi/fail.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "local_user_info_enum";

struct Chain {
	PQELOLOCALUSERINFO head = nullptr;
	PQELOLOCALUSERINFO *tail = &head;
	int count = 0;
	~Chain() { QELOLocalUserInfoFree(&head); }
};

/* A node and its copy of the name in one heap block. */
int Append(Chain *chain, std::string_view name, int uid, int gid)
{
	auto *node = static_cast<PQELOLOCALUSERINFO>(
	        std::malloc(sizeof(QELOLOCALUSERINFO) + name.size() + 1));
	if (!node)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	node->uid = uid;
	node->gid = gid;
	node->szName = reinterpret_cast<char *>(node + 1);
	std::memcpy(node->szName, name.data(), name.size());
	node->szName[name.size()] = '\0';
	node->pNext = nullptr;
	*chain->tail = node;
	chain->tail = &node->pNext;
	chain->count++;
	return 0;
}

int Offer(void *ctx, const char *key, const char *line)
{
	if (std::strchr(key, '\\'))
		return 0;
	std::string_view f[4];
	/* name:passwd:uid:gid:...; a line lacking any of these is passed over. */
	if (qelo::USERISplit(line, f, 4) < 5)
		return 0;
	int uid = std::atoi(std::string(f[2]).c_str());
	int gid = std::atoi(std::string(f[3]).c_str());
	if (!qelo::USERIListed(f[0], uid))
		return 0;
	return Append(static_cast<Chain *>(ctx), f[0], uid, gid);
}

} // namespace

int QELOLocalUserInfoEnum(PQELOLOCALUSERINFO *ppHead) noexcept
{
	if (!ppHead)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*ppHead = nullptr;
	Chain chain;
	int rc = qelo::USERIWithStore(LOCK_SH | LOCK_NB, [&](PQELOUSERDB db) {
		return qelo::USERIWalkNames(db, Offer, &chain);
	});
	if (rc != 0)
		return -1;
	*ppHead = chain.head;
	chain.head = nullptr;
	return chain.count;
}
