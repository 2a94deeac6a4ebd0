/* Loading the domain groups into the name tree. */
#include "group_internal.h"

#include "store/tree_cache.h"

int GroupDBDomainBuild(PQELOBDB pName) noexcept
{
	return qelo::CacheDomainLoad(pName, QELO_GROUP_DOMAIN_LIST, ":x:-1:", 256, "group");
}
