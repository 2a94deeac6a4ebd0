/* Blocking an address: the deny file rewritten without its dead records. */
#include "qelo/autoblock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "autoblock_internal.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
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

/* Begins an add's own temporary, "/etc/qeloIPs.deny.XXXXXX" made unique:
 * created exclusively, so a name planted in /etc is never opened and
 * nothing is written through it. */
int BeginTemp(slib::FileReplace &temp)
{
	if (temp.Begin(qelo::kDenyFile) != 0) {
		QELO_LOG(LOG_ERR, "Fail to open [%s], errno=[%d/%m]", qelo::kDenyTemp, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	/* The deny file is this file moved into place, owned by the adder, and
	 * has always been readable and writable by every service. */
	temp.SetOwner(geteuid(), getegid());
	temp.SetMode(0666);
	return 0;
}

/* The deny file's status, its size 0 when it is missing. Its records are
 * copied into a file every service may read: one that is a symbolic link,
 * has another name or is no regular file holds another file's bytes, and
 * one that cannot be opened at all (a socket) is no empty deny file either;
 * each is refused (-1, logged), never replaced. */
int DenyFileStat(struct stat *st)
{
	slib::UniqueFd fd{slib::SLIBIOpenSingle(qelo::kDenyFile)};
	if (!fd && errno == ENOENT) {
		st->st_size = 0;
		return 0;
	}
	if (!fd) {
		QELO_LOG(LOG_ERR, "Fail to open [%s], errno=[%d/%m]", qelo::kDenyFile, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (fstat(fd.get(), st) != 0) {
		QELO_LOG(LOG_ERR, "Fail to stat [%s], errno=[%d/%m]", qelo::kDenyFile, errno);
		return SLIB_FAIL(ERR_STAT_FAILED);
	}
	return 0;
}

/* inet_aton takes what follows white space for a comment, and a record of
 * the address 0 is dropped as dead by the next add: neither would be the
 * block that the add reports. */
bool Blockable(const char *szIP, const in_addr &addr)
{
	return addr.s_addr != 0 && szIP[std::strcspn(szIP, " \t\n\v\f\r")] == '\0';
}

int WriteFailed(const char *path)
{
	QELO_LOG(LOG_ERR, "Fail to write [%s], errno=[%d/%m]", path, errno);
	return SLIB_FAIL(ERR_WRITE_FAILED);
}

/* Copies the live records of the deny file but the address's into the
 * temporary; *fresh tells whether the address had none. 0, or -1. */
int CopyLiveRecords(slib::FileReplace &temp, const in_addr &addr, time_t now,
                    const QELOAUTOBLOCKCONF &conf, bool *fresh)
{
	struct stat st;
	if (DenyFileStat(&st) != 0)
		return -1;
	if (st.st_size == 0)
		return 0;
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
	in_addr_t key = addr.s_addr;
	int r = AutoBlockIMmapProcess(&walk, temp.Fd(), &key);
	if (r < 0) {
		QELO_LOG(LOG_ERR, "AutoBlockIMmapProcess() failed, qeloerr=[0x%04X]", SLIBErrGet());
		return -1;
	}
	*fresh = r == 1;
	return 0;
}

/* Appends the address's new record and moves the temporary into place.
 * 0, or -1. */
int PutInPlace(slib::FileReplace &temp, const in_addr &addr, time_t now)
{
	/* Named in the messages after a failure has removed it. */
	const std::string tmp = temp.TmpPath();
	unsigned char rec[AUTOBLOCK_RECORD_SIZE];
	qelo::AutoBlockIRecord(rec, static_cast<uint32_t>(now), addr.s_addr);
	if (temp.Write({reinterpret_cast<const char *>(rec), sizeof rec}) != 0)
		return WriteFailed(tmp.c_str());
	if (temp.Commit() != 0) {
		if (temp.Failed() != slib::FileReplace::Step::kRename)
			return WriteFailed(tmp.c_str());
		QELO_LOG(LOG_ERR, "Fail to rename [%s], errno=[%d/%m]", tmp.c_str(), errno);
		return SLIB_FAIL(ERR_RENAME_FAILED);
	}
	return 0;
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
	if (inet_aton(szIP, &addr) == 0 || !Blockable(szIP, addr))
		return SLIB_FAIL(ERR_BAD_IP_ADDRESS);
	QELOAUTOBLOCKCONF conf;
	if (QELOAutoBlockConfGet(&conf) != 0) {
		QELO_LOG(LOG_ERR,
		         "Fail to get original auto block configuration from /etc/qeloinfo.conf, "
		         "qeloerr=[0x%04X]",
		         SLIBErrGet());
		return -1;
	}

	/* Held until the new file is in place, so that no other add reads the
	 * file this one is about to replace and drops this block with it. */
	slib::UniqueFd lock{qelo::AutoBlockILockAdds()};
	slib::FileReplace temp;
	if (!lock || BeginTemp(temp) != 0)
		return -1;
	bool fresh = true;
	if (CopyLiveRecords(temp, addr, now, conf, &fresh) != 0 || PutInPlace(temp, addr, now) != 0)
		return -1;
	lock.reset();
	/* Only a block that is in place is told of. */
	if (fresh)
		Announce(szIP, now, conf);
	return 0;
}
