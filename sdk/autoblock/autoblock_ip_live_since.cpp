/* Whether an address is blocked now, by the adds' own rule of a record's life. */
#include "qeloi/autoblock_live.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "autoblock_internal.h"
#include "slibi/fail.h"

namespace
{

constexpr char kSrc[] = "autoblock_ip_live_since";

struct Wanted {
	uint32_t addr;
	uint32_t time;
	bool found;
};

/* The walk visits the live records in file order: the last one met is the
 * newest. */
int KeepNewest(int, unsigned char *rec, void *arg)
{
	auto *want = static_cast<Wanted *>(arg);
	if (qelo::AutoBlockIAddr(rec) == want->addr) {
		want->time = qelo::AutoBlockITime(rec);
		want->found = true;
	}
	return 0;
}

} // namespace

int AutoBlockIPLiveSince(const char *szIP, uint32_t *puTime) noexcept
{
	if (!szIP || !puTime)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	struct in_addr addr;
	if (inet_aton(szIP, &addr) == 0)
		return SLIB_FAIL(ERR_BAD_IP_ADDRESS);
	struct stat st;
	if (stat(qelo::kDenyFile, &st) != 0 || st.st_size <= 0)
		return 0;
	QELOAUTOBLOCKCONF conf;
	if (QELOAutoBlockConfGet(&conf) != 0)
		return -1;
	Wanted want{addr.s_addr, 0, false};
	const AUTOBLOCKMMAPPARAM walk = {PROT_READ,
	                                 MAP_SHARED,
	                                 AUTOBLOCK_MODE_CALLER,
	                                 LOCK_SH | LOCK_NB,
	                                 O_RDONLY,
	                                 st.st_size > INT32_MAX ? INT32_MAX : int32_t(st.st_size),
	                                 0,
	                                 int64_t(std::time(nullptr)),
	                                 qelo::AutoBlockILife(conf.expriedday),
	                                 qelo::kDenyFile,
	                                 KeepNewest};
	if (AutoBlockIMmapProcess(&walk, -1, &want) < 0)
		return -1;
	if (!want.found)
		return 0;
	*puTime = want.time;
	return 1;
}
