/* The addresses refused in "/etc/hosts.deny" move into address auto-blocking. */
#include "updt/config.h"

#include <string>
#include <syslog.h>
#include <vector>

#include "qelo/autoblock.h"
#include "qelo/ftp.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/list.h"
#include "slibi/holder.h"
#include "toolkit/paths.h"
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
			syslog(LOG_ERR, "%s:%d Failed to set autoblock config.", __FILE_NAME__,
			       __LINE__);
			written = false;
		}
	}
	if (written)
		(void) SLIBFileRemoveKey(slib::kQeloInfo, kAutoDeny);
}

/* The addresses of the list that no live block holds yet: each gets its
 * event when it is blocked. */
std::vector<std::string> Unblocked(const SLIBSZLIST *list)
{
	std::vector<std::string> ips;
	for (intptr_t i = 0; i < list->nItem; i++) {
		uint32_t since = 0;
		if (!updt::config::BlockedSince(list->rgszItem[i], &since))
			ips.push_back(list->rgszItem[i]);
	}
	return ips;
}

/* The block event of each owed address that is blocked and whose event a
 * cut-short run did not write. */
void LogOwedEvents(const std::vector<std::string> &owed)
{
	for (const std::string &ip : owed) {
		uint32_t since = 0;
		if (!updt::config::BlockedSince(ip.c_str(), &since) ||
		    updt::config::BlockEventLogged(ip.c_str()))
			continue;
		if (!updt::config::LogBlockEvent(ip.c_str(), since))
			syslog(LOG_ERR, "%s:%d Failed to log the block of [%s]. qeloerr=[0x%04X]",
			       __FILE_NAME__, __LINE__, ip.c_str(),
			       static_cast<unsigned>(SLIBErrGet()));
	}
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
	 * that the log lacks. */
	bool recorded = false;
	std::vector<std::string> owed = updt::config::PendingBlockEvents(&recorded);
	if (list.p->nItem == 0) {
		LogOwedEvents(owed);
		if (recorded)
			updt::config::DropPendingBlockEvents();
		return 0;
	}
	/* Without the record (logged) the conversion still goes on: only a
	 * run cut short in it would then lose an event. */
	if (!recorded) {
		owed = Unblocked(list.p);
		if (!owed.empty())
			(void) updt::config::RecordPendingBlockEvents(owed);
	}

	ConvertAutoDeny();

	bool all_added = true;
	for (intptr_t i = 0; i < list.p->nItem; i++) {
		const char *ip = list.p->rgszItem[i];
		if (QELOAutoBlockIPAdd(ip) < 0) {
			syslog(LOG_ERR,
			       "%s:%d QELOAutoBlockIPAdd() failed!! szIP=[%s], qeloerr=[0x%04X]",
			       __FILE_NAME__, __LINE__, ip, static_cast<unsigned>(SLIBErrGet()));
			all_added = false;
		}
	}
	LogOwedEvents(owed);
	/* An address that is not blocked keeps its deny line. */
	if (all_added && ConnSecurityDenyIPDelete(list.p) < 0) {
		syslog(LOG_ERR, "%s:%d Failed to delete FTP blocked hosts. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, static_cast<unsigned>(SLIBErrGet()));
		return -1;
	}
	updt::config::DropPendingBlockEvents();
	return 0;
}
