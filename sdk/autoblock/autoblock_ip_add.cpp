/* Blocking an address: the deny file rewritten without its dead records. */
#include "qelo/autoblock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "autoblock_internal.h"
#include "toolkit/fail.h"
#include "toolkit/raii.h"
#include "qelo/eventlog.h"
#include "qelo/mail.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "slib/err.h"
#include "slib/str.h"

namespace
{

constexpr char kSrc[] = "autoblock_ip_add";
constexpr uint32_t kBlockedEvent = 0x12A00003;

/* Removes the temporary on every path that does not rename it. */
struct Temp {
	slib::UniqueFd fd;
	bool renamed = false;
	~Temp()
	{
		if (!renamed)
			(void) unlink(qelo::kDenyTemp);
	}
};

int WriteFailed()
{
	QELO_LOG(LOG_ERR, "Fail to write [%s], errno=[%d/%m]", qelo::kDenyTemp, errno);
	return SLIB_FAIL(ERR_WRITE_FAILED);
}

/* The event of a new block and, with notify on, the mail. */
void Announce(const char *szIP, time_t now, const QELOAUTOBLOCKCONF &conf)
{
	qelo::HashHolder tags{SLIBSzHashAlloc(512)};
	if (!tags.p) {
		(void) SLIB_FAIL(ERR_OUT_OF_MEMORY);
		return;
	}
	char when[1024];
	char buf[32];
	std::snprintf(when, sizeof when, "%s", ctime_r(&now, buf) ? buf : "");
	if (SLIBStrTrimSpace(when, nullptr) < 0) {
		QELO_LOG(LOG_ERR, "SLIBStrTrimSpace() failed! szInput[%s], qeloerr=[0x%04X]", when,
		         SLIBErrGet());
		std::snprintf(when, sizeof when, "00:00:00");
	}
	(void) QELOLogSet1(QELOLOG_SYS, 2, kBlockedEvent, szIP, when, "", "");
	if (!conf.notify)
		return;
	char attempts[1024], minutes[1024];
	std::snprintf(attempts, sizeof attempts, "%d", conf.attempts);
	std::snprintf(minutes, sizeof minutes, "%d", conf.attempt_min);
	const char *values[][2] = {{"%AUTOBLOCK_TIME%", when},
	                           {"%CLIENT_IP%", szIP},
	                           {"%AUTOBLOCK_ATTEMPTS%", attempts},
	                           {"%AUTOBLOCK_ATTEMPT_MIN%", minutes}};
	for (const auto &kv : values)
		if (SLIBSzHashSetValue(&tags.p, kv[0], kv[1]) < 0)
			return;
	QELOMailSendMessage("AutoBlockAdd", &tags.p);
}

} // namespace

int QELOAutoBlockIPAdd(const char *szIP) noexcept
{
	const time_t now = std::time(nullptr);
	if (!szIP)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	struct in_addr addr;
	if (inet_aton(szIP, &addr) == 0)
		return SLIB_FAIL(ERR_BAD_IP_ADDRESS);

	Temp temp;
	mode_t old = umask(0);
	temp.fd.reset(
	        open(qelo::kDenyTemp, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
	int err = errno;
	(void) umask(old);
	if (!temp.fd) {
		errno = err;
		QELO_LOG(LOG_ERR, "Fail to open [%s], errno=[%d/%m]", qelo::kDenyTemp, err);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	struct stat st;
	if (stat(qelo::kDenyFile, &st) != 0) {
		if (errno != ENOENT)
			QELO_LOG(LOG_ERR, "Fail to stat [%s], errno=[%d/%m]", qelo::kDenyFile,
			         errno);
		st.st_size = 0;
	}
	QELOAUTOBLOCKCONF conf;
	if (QELOAutoBlockConfGet(&conf) != 0) {
		QELO_LOG(LOG_ERR,
		         "Fail to get original auto block configuration from /etc/qeloinfo.conf, "
		         "qeloerr=[0x%04X]",
		         SLIBErrGet());
		return -1;
	}

	bool fresh = true;
	if (st.st_size > 0) {
		AUTOBLOCKMMAPPARAM walk = {PROT_READ,
		                           MAP_SHARED,
		                           AUTOBLOCK_MODE_COPY_UNLESS_IP,
		                           LOCK_EX | LOCK_NB,
		                           O_RDONLY,
		                           st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size),
		                           0,
		                           int64_t(now),
		                           qelo::AutoBlockILife(conf.expriedday),
		                           qelo::kDenyFile,
		                           nullptr};
		int r = AutoBlockIMmapProcess(&walk, temp.fd.get(), &addr.s_addr);
		if (r < 0) {
			QELO_LOG(LOG_ERR, "AutoBlockIMmapProcess() failed, qeloerr=[0x%04X]",
			         SLIBErrGet());
			return -1;
		}
		fresh = r == 1;
	}
	unsigned char rec[AUTOBLOCK_RECORD_SIZE];
	qelo::AutoBlockIRecord(rec, static_cast<uint32_t>(now), addr.s_addr);
	if (write(temp.fd.get(), rec, sizeof rec) != ssize_t(sizeof rec) ||
	    fsync(temp.fd.get()) != 0 || temp.fd.Close() != 0)
		return WriteFailed();
	if (rename(qelo::kDenyTemp, qelo::kDenyFile) != 0) {
		QELO_LOG(LOG_ERR, "Fail to rename [%s], errno=[%d/%m]", qelo::kDenyTemp, errno);
		return SLIB_FAIL(ERR_RENAME_FAILED);
	}
	temp.renamed = true;
	/* Only a block that is in place is told of. */
	if (fresh)
		Announce(szIP, now, conf);
	return 0;
}
