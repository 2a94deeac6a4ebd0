/* The events of the addresses that the FTP deny list hands to
 * auto-blocking: which are owed, and whether each is in the event log. */
#include "config_internal.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <syslog.h>
#include <unistd.h>

#include "qelo/eventlog.h"
#include "qeloi/eventlog_find.h"
#include "slib/err.h"
#include "slib/str.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "qeloi/writer_files.h"
#include "updt/step_files.h"

namespace updt::config
{

namespace
{

constexpr char kPending[] = UPDT_FTP_BLOCK_PENDING;
constexpr uint32_t kBlockedEvent = 0x12A00003;

bool IsAddress(std::string_view line)
{
	const std::string ip(line);
	unsigned char bytes[sizeof(struct in6_addr)];
	return inet_pton(AF_INET, ip.c_str(), bytes) == 1 ||
	       inet_pton(AF_INET6, ip.c_str(), bytes) == 1;
}

} // namespace

bool PendingBlockEvents(std::vector<std::string> *ips, bool *recorded)
{
	ips->clear();
	/* Never through a link, nor a second name of another file. */
	slib::UniqueFd fd{slib::SLIBIOpenSingle(kPending)};
	slib::StdioFile in{fd ? fdopen(fd.get(), "r") : nullptr};
	if (in)
		(void) fd.release();
	*recorded = static_cast<bool>(in);
	if (!in) {
		if (errno == ENOENT)
			return true;
		syslog(LOG_ERR, "%s:%d Failed to open [%s], errno=%d", __FILE_NAME__, __LINE__,
		       kPending, errno);
		return false;
	}
	slib::LineReader lines(in.get());
	bool dropped = false;
	for (std::string_view ip; lines.Next(&ip);) {
		if (ip.empty())
			continue;
		if (IsAddress(ip)) {
			ips->emplace_back(ip);
			continue;
		}
		/* Its content stays out of the log: it is nobody's address. */
		syslog(LOG_ERR, "%s:%d [%s]: dropped a line that is no address", __FILE_NAME__,
		       __LINE__, kPending);
		dropped = true;
	}
	if (ferror(in.get())) {
		syslog(LOG_ERR, "%s:%d Failed to read [%s], errno=%d", __FILE_NAME__, __LINE__,
		       kPending, errno);
		return false;
	}
	if (!dropped)
		return true;
	/* A record left with no address is none: the addresses still denied
	 * are owed anew. */
	if (ips->empty()) {
		DropPendingBlockEvents();
		*recorded = false;
		return true;
	}
	return RecordPendingBlockEvents(*ips);
}

bool RecordPendingBlockEvents(const std::vector<std::string> &ips)
{
	slib::FileReplace out;
	if (out.Begin(kPending) != 0) {
		syslog(LOG_ERR, "%s:%d Failed to open [%s], errno=%d", __FILE_NAME__, __LINE__,
		       kPending, errno);
		return false;
	}
	out.SetNewFile();
	for (const std::string &ip : ips)
		(void) out.Printf("%s\n", ip.c_str());
	if (out.Commit() != 0) {
		syslog(LOG_ERR, "%s:%d Failed to write [%s], errno=%d", __FILE_NAME__, __LINE__,
		       kPending, errno);
		return false;
	}
	return true;
}

void DropPendingBlockEvents()
{
	if (unlink(kPending) != 0 && errno != ENOENT)
		syslog(LOG_ERR, "%s:%d Failed to remove [%s], errno=%d", __FILE_NAME__, __LINE__,
		       kPending, errno);
}

int BlockEventLogged(const char *ip)
{
	return QELOLogSysEventFind(kBlockedEvent, ip);
}

bool LogBlockEvent(const char *ip, uint32_t when)
{
	const time_t at = when;
	char buf[32], text[1024];
	(void) snprintf(text, sizeof(text), "%s", ctime_r(&at, buf) ? buf : "");
	if (SLIBStrTrimSpace(text, nullptr) < 0)
		(void) snprintf(text, sizeof(text), "00:00:00");
	return QELOLogSet1(QELOLOG_SYS, 2, kBlockedEvent, ip, text, "", "") == 0;
}

} // namespace updt::config
