/* Changing the members of the mail-submission group. */
#include "qelo/group.h"

#include <cstdlib>
#include <strings.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "smmsp_group_set";

bool ArgumentsFit(const char *szOld, const char *szNew, int op)
{
	switch (op) {
	case QELO_SMMSP_ADD:
		return szNew;
	case QELO_SMMSP_RENAME:
		return szOld && szNew;
	case QELO_SMMSP_REMOVE:
		return szOld;
	default:
		return false;
	}
}

} // namespace

int QELOSmmspGroupSet(const char *szOldName, const char *szNewName, int iOp) noexcept
{
	if (!ArgumentsFit(szOldName, szNewName, iOp))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ListHolder members(PslSLIBSzListAlloc(512));
	if (!members.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	/* A missing group is reported by the store below. */
	if (QELOGroupListMember(QELO_GROUP_SMMSP, &members.p) != 0 &&
	    SLIBErrGet() != ERR_NO_SUCH_GROUP) {
		QELO_LOG(LOG_ERR, "QELOGroupListMember [%s] failed. qeloerr=0x%04X",
		         QELO_GROUP_SMMSP, SLIBErrGet());
		return -1;
	}
	if (szOldName && iOp != QELO_SMMSP_ADD) {
		for (int i = static_cast<int>(members.p->nItem) - 1; i >= 0; i--) {
			if (strcasecmp(SzSLIBSzListGet(members.p, i), szOldName) != 0)
				continue;
			if (iOp == QELO_SMMSP_RENAME ? SLIBSzListSet(&members.p, i, szNewName) < 0
			                             : !SzSLIBSzListRemove(members.p, i))
				return -1;
		}
	}
	if (iOp == QELO_SMMSP_ADD && SLIBSzListPush(&members.p, szNewName) < 0)
		return -1;

	const int n = static_cast<int>(members.p->nItem);
	slib::MallocPtr<char *> array(static_cast<char **>(std::calloc(n + 1, sizeof(char *))));
	if (!array)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	for (int i = 0; i < n; i++)
		array.get()[i] = const_cast<char *>(SzSLIBSzListGet(members.p, i));
	QELOGROUP smmsp{};
	smmsp.szName = const_cast<char *>(QELO_GROUP_SMMSP);
	smmsp.gid = QELO_GROUP_SMMSP_GID;
	smmsp.ppszMember = array.get();
	if (QELOGroupSet(QELO_GROUP_SMMSP, &smmsp) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupSet [%s] failed. qeloerr=0x%04X", QELO_GROUP_SMMSP,
		         SLIBErrGet());
		return -1;
	}
	return 0;
}
