/* Records of the deny file and the walk's built-in callbacks. */
#ifndef SDK_AUTOBLOCK_AUTOBLOCK_INTERNAL_H
#define SDK_AUTOBLOCK_AUTOBLOCK_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "qelo/autoblock.h"
#include "toolkit/byte_order.h"
#include "qeloi/writer_files.h"

namespace qelo
{

constexpr char kDenyFile[] = QELOI_BLOCK_LIST;
/* mkostemp's template of an add's own temporary. */
constexpr char kDenyTemp[] = "/etc/qeloIPs.deny.XXXXXX";
/* The writers' lock of the deny file (toolkit/writer_lock.h), taken by
 * every add from its read of the deny file to its rename. */
constexpr char kDenyLock[] = "/etc/qeloIPs.deny.lock";
constexpr int64_t kSecondsPerDay = 86400;

static_assert(sizeof(QELOAUTOBLOCKREC) == AUTOBLOCK_RECORD_SIZE);

/* A record's fields, read and written through bytes whatever the host's
 * order: byte 0..3 the time, little-endian; 4..7 the address as s_addr. */
inline uint32_t AutoBlockITime(const unsigned char *rec)
{
	return slib::LoadLE32(rec);
}
inline uint32_t AutoBlockIAddr(const unsigned char *rec)
{
	uint32_t addr;
	std::memcpy(&addr, rec + 4, 4);
	return addr;
}
inline void AutoBlockIRecord(unsigned char *rec, uint32_t time, uint32_t addr)
{
	for (int i = 0; i < 4; i++)
		rec[i] = static_cast<unsigned char>(time >> (8 * i));
	std::memcpy(rec + 4, &addr, 4);
}

/* A block's life in seconds: 0 (for ever) for 0 days or less. */
inline int64_t AutoBlockILife(int days)
{
	return days > 0 ? days * kSecondsPerDay : 0;
}

bool AutoBlockIIsLive(const unsigned char *rec, int64_t now, int64_t life);

/* Waits up to about 30 seconds for the adds' lock file, exclusively: its
 * descriptor (closing it lets the next add in), or -1 with ERR_OPEN_FAILED
 * or ERR_LOCK_FAILED. */
int AutoBlockILockAdds();

/* The built-in callbacks of modes 1 to 4. The copies gather their records
 * in the walk's output buffer, which the walk writes out. */
int AutoBlockCopyUnlessIP(int fdOut, unsigned char *rec, void *arg);
int AutoBlockCopyUnlessInList(int fdOut, unsigned char *rec, void *arg);
int AutoBlockClearIfIP(int fdOut, unsigned char *rec, void *arg);
int AutoBlockMatchIP(int fdOut, unsigned char *rec, void *arg);
/* Writes out what the copies gathered (fdOut < 0: drops it): 0, or -1
 * when a write failed. */
int AutoBlockIFlush(int fdOut);

} // namespace qelo

#endif
