/* The addresses refused in "/etc/hosts.deny" move into address auto-blocking. */
#include "updt/config.h"

#include <string>
#include <syslog.h>
#include <vector>

#include "qelo/autoblock.h"
#include "qelo/ftp.h"
#include "qeloi/autoblock_live.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/list.h"
#include "slibi/holder.h"
#include "toolkit/paths.h"
#include "updt/status.h"
#include "config_internal.h"

namespace
{

constexpr char kAutoDeny[] = "ftpipautodeny";

/* The old FTP auto-deny carried into the auto-blocking settings. The old
 * switch goes only when it was off or its settings are written, so that a
 * failure leaves it for another try. */
void ConvertAutoDeny()
{
	bool written = true;
	if (SLIBFileCheckKeyValue(slib::kQeloInfo, kAutoDeny, "yes", 0) == 1) {
		const QELOAUTOBLOCKCONF conf = {5, 10, 0, 0};
		if (QELOAutoBlockConfSet(&conf) < 0) {
			UPDTStepError(LOG_ERR, "%s:%d Failed to set autoblock config.",
			              __FILE_NAME__, __LINE__);
			written = false;
		}
	}
	if (written)
		(void) SLIBFileRemoveKey(slib::kQeloInfo, kAutoDeny);
}

/* The addresses of the list that no live block holds yet: each gets its
 * event when it is blocked. One whose block cannot be looked up is owed
 * too: the record only says which events to look for. */
std::vector<std::string> Unblocked(const SLIBSZLIST *list)
{
	std::vector<std::string> ips;
	for (intptr_t i = 0; i < list->nItem; i++) {
		uint32_t since = 0;
		if (AutoBlockIPLiveSince(list->rgszItem[i], &since) != 1)
			ips.push_back(list->rgszItem[i]);
	}
	return ips;
}

/* The block event of each owed address that is blocked and whose event a
 * cut-short run did not write. False (counted as the step's failure) when
 * an event the log may lack was not written: the record of what is owed
 * must then stay for the next run. */
bool LogOwedEvents(const std::vector<std::string> &owed)
{
	bool all = true;
	for (const std::string &ip : owed) {
		uint32_t since = 0;
		const int blocked = AutoBlockIPLiveSince(ip.c_str(), &since);
		if (blocked == 0)
			continue;
		const int logged = blocked == 1 ? updt::config::BlockEventLogged(ip.c_str()) : -1;
		if (logged == 1)
			continue;
		if (logged < 0 || !updt::config::LogBlockEvent(ip.c_str(), since)) {
			UPDTStepError(LOG_ERR,
			              "%s:%d Failed to log the block of [%s]. qeloerr=[0x%04X]",
			              __FILE_NAME__, __LINE__, ip.c_str(),
			              static_cast<unsigned>(SLIBErrGet()));
			all = false;
		}
	}
	return all;
}

/* Blocks every address of the list; false when one could not be (counted
 * as the step's failure). */
bool BlockAll(const SLIBSZLIST *list)
{
	bool all = true;
	for (intptr_t i = 0; i < list->nItem; i++) {
		const char *ip = list->rgszItem[i];
		if (QELOAutoBlockIPAdd(ip) < 0) {
			UPDTStepError(
			        LOG_ERR,
			        "%s:%d QELOAutoBlockIPAdd() failed!! szIP=[%s], qeloerr=[0x%04X]",
			        __FILE_NAME__, __LINE__, ip, static_cast<unsigned>(SLIBErrGet()));
			all = false;
		}
	}
	return all;
}

/* The events a cut-short run owes, once its deny lines are gone. */
int FinishOwedEvents(const std::vector<std::string> &owed, bool recorded)
{
	if (LogOwedEvents(owed) && recorded)
		updt::config::DropPendingBlockEvents();
	return 0;
}

} // namespace

int AutoBlockConvertFTPBlockIP(void) noexcept
{
	slib::ListHolder list{PslSLIBSzListAlloc(1024)};
	if (!list.p) {
		syslog(LOG_ERR, "%s:%d Out of memory!!", __FILE_NAME__, __LINE__);
		return -1;
	}
	(void) SLIBSzListSort(list.p, SZLIST_SORT_CASE);
	if (ConnSecurityDenyIPEnum(&list.p) < 0) {
		syslog(LOG_ERR, "%s:%d Failed to get FTP blocked ip list.", __FILE_NAME__,
		       __LINE__);
		return -1;
	}
	/* A run cut short may have blocked an address without writing its
	 * event, or removed the deny lines too: what it recorded before its
	 * first block says which events it owes, and this run writes those
	 * that the log lacks. A block's event can be written only while the
	 * deny line or that record names the address, so nothing is blocked
	 * before the record is on disk. */
	bool recorded = false;
	std::vector<std::string> owed;
	if (!updt::config::PendingBlockEvents(&owed, &recorded))
		return -1;
	if (list.p->nItem == 0)
		return FinishOwedEvents(owed, recorded);
	if (!recorded) {
		owed = Unblocked(list.p);
		if (!owed.empty() && !updt::config::RecordPendingBlockEvents(owed))
			return -1;
	}

	ConvertAutoDeny();
	const bool all_added = BlockAll(list.p);
	const bool all_logged = LogOwedEvents(owed);
	/* An address that is not blocked keeps its deny line. */
	if (all_added && ConnSecurityDenyIPDelete(list.p) < 0) {
		syslog(LOG_ERR, "%s:%d Failed to delete FTP blocked hosts. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, static_cast<unsigned>(SLIBErrGet()));
		return -1;
	}
	if (all_logged)
		updt::config::DropPendingBlockEvents();
	return 0;
}
