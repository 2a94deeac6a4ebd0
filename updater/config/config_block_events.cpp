/* The events of the addresses that the FTP deny list hands to
 * auto-blocking: which are owed, and whether each is in the event log. */
#include "config_internal.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <ctime>
#include <sys/mman.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "qelo/autoblock.h"
#include "qelo/eventlog.h"
#include "slib/err.h"
#include "slib/file.h"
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
constexpr char kDenyFile[] = QELOI_BLOCK_LIST;
constexpr char kLogConf[] = QELOI_EVENT_LOG_CONF;
constexpr char kSysLog[] = QELOI_SYSTEM_EVENT_LOG;
constexpr uint32_t kBlockedEvent = 0x12A00003;

struct Wanted {
	uint32_t addr;
	uint32_t time = 0;
	bool found = false;
};

/* Keeps the time of the address's last live record: the newest. */
int MatchAddress(int, unsigned char *rec, void *arg)
{
	auto *want = static_cast<Wanted *>(arg);
	uint32_t addr = 0;
	std::memcpy(&addr, rec + 4, sizeof(addr));
	if (addr == want->addr) {
		std::memcpy(&want->time, rec, sizeof(want->time));
		want->found = true;
	}
	return 0;
}

uint32_t Le(const std::string &bytes, size_t at, int width)
{
	uint32_t v = 0;
	for (int i = width - 1; i >= 0; i--)
		v = v << 8 | static_cast<unsigned char>(bytes[at + size_t(i)]);
	return v;
}

/* Whether a record of the block event of ip lies in [from, to) of a log,
 * read up to its end mark. */
bool EventIn(const std::string &log, uint32_t from, uint32_t to, const std::string &ip)
{
	constexpr uint32_t kHead = 24;
	for (uint32_t at = from; at < to && size_t(at) + kHead <= log.size();) {
		const uint32_t len = Le(log, at, 2);
		if (len < kHead || size_t(at) + len > log.size())
			return false;
		const uint32_t text = at + kHead + Le(log, at + 8, 2) + Le(log, at + 10, 2);
		const uint32_t text_len = Le(log, at + 16, 2);
		if (Le(log, at + 12, 4) == kBlockedEvent && text + text_len <= at + len &&
		    log.compare(text, text_len, ip) == 0)
			return true;
		at += len;
	}
	return false;
}

} // namespace

std::vector<std::string> PendingBlockEvents(bool *recorded)
{
	std::vector<std::string> ips;
	slib::StdioFile in{slib::SLIBIFopenRegular(kPending)};
	*recorded = static_cast<bool>(in);
	if (!in)
		return ips;
	slib::LineReader lines(in.get());
	for (std::string_view ip; lines.Next(&ip);)
		if (!ip.empty())
			ips.emplace_back(ip);
	return ips;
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

bool BlockedSince(const char *ip, uint32_t *when)
{
	struct in_addr addr;
	struct stat st;
	QELOAUTOBLOCKCONF conf;
	if (inet_aton(ip, &addr) == 0 || stat(kDenyFile, &st) != 0 || st.st_size <= 0 ||
	    QELOAutoBlockConfGet(&conf) != 0)
		return false;
	Wanted want{addr.s_addr};
	AUTOBLOCKMMAPPARAM walk = {PROT_READ,
	                           MAP_SHARED,
	                           AUTOBLOCK_MODE_CALLER,
	                           LOCK_SH | LOCK_NB,
	                           O_RDONLY,
	                           st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size),
	                           0,
	                           int64_t(time(nullptr)),
	                           int64_t(conf.expriedday) * 86400,
	                           kDenyFile,
	                           MatchAddress};
	if (AutoBlockIMmapProcess(&walk, -1, &want) < 0 || !want.found)
		return false;
	*when = want.time;
	return true;
}

bool BlockEventLogged(const char *ip)
{
	char path[32] = {};
	if (SLIBFileGetKeyValue(kLogConf, "syslogfile", path, sizeof(path), 0) <= 1)
		(void) snprintf(path, sizeof(path), "%s", kSysLog);
	std::string log;
	slib::UniqueFd in{slib::SLIBIOpenRegular(path, O_RDONLY | O_CLOEXEC)};
	char buf[65536];
	for (ssize_t n; in && (n = read(in.get(), buf, sizeof(buf))) > 0;)
		log.append(buf, size_t(n));
	if (log.size() < 16 || log.compare(0, 4, "QELO") != 0)
		return false;
	const uint32_t head = Le(log, 8, 4), tail = Le(log, 12, 4);
	if (tail >= head)
		return EventIn(log, head, tail, ip);
	/* Wrapped: from the head to the end mark, then from the start. */
	return EventIn(log, head, uint32_t(log.size()), ip) || EventIn(log, 16, tail, ip);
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
