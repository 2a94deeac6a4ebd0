/* The event log's ring files, shared by the module's operations.
 *
 *   0      4      8      12     16
 *   +------+------+------+------+---------------------------------+--+
 *   | QELO | rsvd | head | tail | records ...      free ...       |  | limit
 *   +------+------+------+------+---------------------------------+--+
 *
 * Every word is little-endian and read or written byte by byte. Unwrapped
 * (head <= tail): the live records lie from head to tail. Wrapped (tail <
 * head): from head up to a 2-byte zero end mark (or the end of the file),
 * then from 16 to tail. A record is its 16-bit length (24 + the six text
 * lengths), level, time, the program and user name lengths, the event id
 * and the four text lengths, then the six texts. Nothing here trusts a
 * length: a record must lie whole inside its part of the ring, else the
 * ring is damaged. */
#ifndef SDK_EVENTLOG_EVENTLOG_INTERNAL_H
#define SDK_EVENTLOG_EVENTLOG_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "toolkit/byte_order.h"
#include "qeloi/writer_files.h"

namespace qelo
{

constexpr uint32_t kLogHeaderSize = 16;
constexpr uint32_t kLogRecordMin = 24;
constexpr uint32_t kLogRecordMax = 0xFFFF;
constexpr uint32_t kLogEndMarkSize = 2;
/* 1 when a ring of limit bytes holds a record of n bytes: header, record, end mark. */
inline bool LogRingHolds(int64_t limit, uint32_t n)
{
	return int64_t(n) <= limit - int64_t(kLogHeaderSize + kLogEndMarkSize);
}
constexpr int32_t kLogBuiltinSysLimit = 0x20000;
constexpr int32_t kLogBuiltinLimit = 0x10000;
constexpr char kLogConf[] = QELOI_EVENT_LOG_CONF;

/* The classes' log files, for the settings' defaults, the limits and the
 * shrink. */
constexpr char kSysLogFile[] = QELOI_SYSTEM_EVENT_LOG;
constexpr char kManLogFile[] = "/var/log/qeloman1.log";
constexpr char kConnLogFile[] = "/var/log/qeloconn.log";
constexpr char kBkpLogFile[] = "/var/log/qelobackup.log";
constexpr char kCopyLogFile[] = "/var/log/qelocopy.log";
constexpr char kNetBkpLogFile[] = "/var/log/qelonetbkp.log";
constexpr char kSurLogFile[] = "/var/log/qelosur.log";

/* The limit QELOLogSet1 settled for the current call, read by the writer. */
extern constinit int32_t g_iLogSizeLimit;

/* A ring as its header describes it, with the file's size. */
struct LogRing {
	int fd;
	uint64_t size;
	uint32_t head, tail;
};

/* Reads the 16-bit length at off: 1 with *pLen, 0 when 2 bytes cannot be read. */
int LogLengthRead(int fd, uint32_t off, uint32_t *pLen);
/* The record at off in a part of the ring that ends at end: 1 with *pLen
 * when a whole record lies there, 0 for a zero length (an end mark) or when
 * no length can be read, -1 for a length that is no whole record before end. */
int LogRecordAt(const LogRing &ring, uint32_t off, uint64_t end, uint32_t *pLen);

/* A walk over the live records from the head: Next() gives 1 with the
 * record's offset and length, 0 after the last one, -1 when the ring is
 * damaged (at then holds the offset that cannot be followed). */
struct LogRingCursor {
	LogRing ring;
	uint32_t at;
	bool first_part; /* in the part from the head to the end mark of a wrapped ring */

	explicit LogRingCursor(const LogRing &r) : ring(r), at(r.head), first_part(r.head > r.tail)
	{
	}
	int Next(uint32_t *pOff, uint32_t *pLen);
};

/* 0 when the header's offsets lie inside the file, at or after the header. */
int LogRingCheck(const LogRing &ring);
/* Reads the ring's header into ring (size from fstat): 0; -1 when it
 * cannot be read. */
int LogRingRead(int fd, LogRing *pRing);

/* Appends the n-byte record rec to the ring open read-write in fd, dropping
 * the oldest records as needed under the limit; path names the file in log
 * lines. 0, or -1 with the code recorded. */
int LogRingAppend(int fd, const char *path, const unsigned char *rec, uint32_t n, int64_t limit);
/* Writes into out_fd (empty, at offset 0) an unwrapped ring holding the live
 * records of in_fd after the oldest ones adding up to at least drop bytes.
 * 0, or -1 with the code recorded. */
int LogRingCopyTrimmed(int in_fd, int out_fd, int64_t drop, const char *path);

/* Builds a record in a new heap block (*ppRec, freed by the caller) and
 * returns its length; 0 with the code recorded (ERR_BAD_RECORD when the
 * texts overflow the 16-bit length, ERR_OUT_OF_MEMORY). NULL texts are
 * stored empty. */
uint32_t LogRecordBuild(unsigned char **ppRec, int level, uint32_t event_id, const char *texts[4]);
/* Appends the n-byte record rec to the file path (created 0600 when
 * missing) under the settled limit; a symbolic link or a file of more than
 * one name is refused. 0, -1. */
int LogRecordWrite(const char *path, const unsigned char *rec, uint32_t n);
/* Shrinks path by at least drop bytes of its oldest records. 0, -1. */
int LogTrimToSize(int64_t drop, const char *path);

} // namespace qelo

#endif
