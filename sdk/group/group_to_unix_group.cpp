/* A group record as a C-library group entry. */
#include "qelo/group.h"

#include <grp.h>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "group_to_unix_group";
} // namespace

int QELOGroupToUnixGroup(PQELOGROUP pGroup, struct group *pGrp) noexcept
{
	if (!pGroup || !pGrp)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	pGrp->gr_name = pGroup->szName;
	pGrp->gr_passwd = const_cast<char *>("x");
	pGrp->gr_gid = static_cast<gid_t>(pGroup->gid);
	pGrp->gr_mem = pGroup->ppszMember;
	return 0;
}
