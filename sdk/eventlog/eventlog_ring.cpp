/* Reading and writing the ring files of the event log over descriptors. */
#include "eventlog_internal.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "qelo/eventlog.h"

namespace qelo
{

namespace
{

constexpr char kSrc[] = "eventlog_ring";
constexpr unsigned char kMagic[4] = {'Q', 'E', 'L', 'O'};

using slib::SLIBILog;

/* Writes cb bytes at off: 0, or -1 after logging line (when given). */
int WriteAt(int fd, uint32_t off, const void *p, uint32_t cb, const char *line = nullptr)
{
	if (lseek(fd, off, SEEK_SET) == static_cast<off_t>(off) &&
	    QELOLogWriteByte(fd, p, static_cast<int>(cb)) == static_cast<int>(cb))
		return 0;
	if (line)
		slib::SLIBILog(LOG_ERR, "%s", line);
	return SLIB_FAIL(ERR_WRITE_FAILED);
}

/* Reads exactly cb bytes at off: 0, or -1. */
int LogReadFull(int fd, uint32_t off, void *p, uint32_t cb)
{
	ssize_t got;
	do
		got = pread(fd, p, cb, off);
	while (got < 0 && errno == EINTR);
	return got == static_cast<ssize_t>(cb) ? 0 : -1;
}

int WriteWord(int fd, uint32_t off, uint32_t v, const char *line)
{
	unsigned char b[4];
	slib::StoreLE32(b, v);
	return WriteAt(fd, off, b, sizeof b, line);
}

/* Every change of the head goes to the file at once and is synced. */
int LogHeadOffsetSet(LogRing &ring, uint32_t head)
{
	ring.head = head;
	if (WriteWord(ring.fd, 8, head, "sdk/qelolog1: line 160") != 0)
		return -1;
	(void) fsync(ring.fd);
	return 0;
}

/* The tail is written last, once the record's bytes are on disk. */
int LogTailOffsetSet(LogRing &ring, uint32_t tail)
{
	(void) fsync(ring.fd);
	ring.tail = tail;
	return WriteWord(ring.fd, 12, tail, "sdk/qelolog1: line 138");
}

/* A fresh header unless the file already starts with the magic. */
int LogHeaderCheck(int fd)
{
	unsigned char magic[4];
	if (LogReadFull(fd, 0, magic, 4) == 0 && std::equal(magic, magic + 4, kMagic))
		return 0;
	if (WriteAt(fd, 0, kMagic, 4, "sdk/qelolog1: line 99") != 0 ||
	    WriteWord(fd, 8, kLogHeaderSize, "sdk/qelolog1: line 104") != 0 ||
	    WriteWord(fd, 12, kLogHeaderSize, "sdk/qelolog1: line 110") != 0)
		return -1;
	return 0;
}

int EndMark(int fd, uint32_t off, const char *line)
{
	static constexpr unsigned char zero[kLogEndMarkSize] = {};
	return WriteAt(fd, off, zero, sizeof zero, line);
}

/* Drops nothing more: the ring is empty again and the record goes first. */
int StartEmpty(LogRing &ring, const unsigned char *rec, uint32_t n, const char *line)
{
	if (LogHeadOffsetSet(ring, kLogHeaderSize) != 0 ||
	    WriteAt(ring.fd, kLogHeaderSize, rec, n, line) != 0)
		return -1;
	return LogTailOffsetSet(ring, kLogHeaderSize + n);
}

void ReportDamage(const char *path, uint32_t off, const char *what = "starting an empty ring")
{
	slib::SLIBILog(LOG_ERR, "logfile %s is damaged at offset %u, %s", path, off, what);
}

/* Unwrapped ring without room at the tail: end mark at the tail, then the
 * oldest records go until the gap before the head holds the record. */
int PlaceAtStart(LogRing &ring, const char *path, const unsigned char *rec, uint32_t n)
{
	if (EndMark(ring.fd, ring.tail, "sdk/qelolog1 : lline 349") != 0)
		return -1;
	ring.size = std::max<uint64_t>(ring.size, ring.tail + kLogEndMarkSize);
	uint64_t freed = 0;
	while (freed <= n) {
		if (ring.head == ring.tail)
			return StartEmpty(ring, rec, n, "sdk/qelolog1 : line 371");
		uint32_t len;
		if (LogRecordAt(ring, ring.head, ring.tail, &len) != 1) {
			ReportDamage(path, ring.head);
			return StartEmpty(ring, rec, n, "sdk/qelolog1 : line 371");
		}
		if (LogHeadOffsetSet(ring, ring.head + len) != 0)
			return -1;
		freed += len;
	}
	if (WriteAt(ring.fd, kLogHeaderSize, rec, n, "sdk/qelolog1 : line 371") != 0)
		return -1;
	return LogTailOffsetSet(ring, kLogHeaderSize + n);
}

bool FitsAtTail(const LogRing &ring, uint32_t n, int64_t limit)
{
	/* Signed: a tail beyond the limit (a file written under a larger one)
	 * wraps instead of growing the file. */
	return int64_t(n) <= limit - int64_t(ring.tail) - int64_t(kLogEndMarkSize);
}

int Place(LogRing &ring, const char *path, const unsigned char *rec, uint32_t n, int64_t limit)
{
	if (ring.tail >= ring.head) {
		if (FitsAtTail(ring, n, limit))
			return WriteAt(ring.fd, ring.tail, rec, n, "sdk/qelolog1 : line 335") != 0
			               ? -1
			               : LogTailOffsetSet(ring, ring.tail + n);
		return PlaceAtStart(ring, path, rec, n);
	}
	/* Wrapped: the record goes into the gap before the head once the gap
	 * is larger than the record, dropping the oldest ones to widen it. */
	for (;;) {
		if (ring.head - ring.tail > n)
			return WriteAt(ring.fd, ring.tail, rec, n, "sdk/qelolog1 : lline 432") != 0
			               ? -1
			               : LogTailOffsetSet(ring, ring.tail + n);
		uint32_t len;
		int r = LogRecordAt(ring, ring.head, ring.size, &len);
		if (r < 0) {
			ReportDamage(path, ring.head);
			return StartEmpty(ring, rec, n, "sdk/qelolog1 : lline 432");
		}
		if (r == 0)
			break;
		if (LogHeadOffsetSet(ring, ring.head + len) != 0)
			return -1;
	}
	/* The head reached the end mark: the ring is unwrapped again. */
	if (LogHeadOffsetSet(ring, kLogHeaderSize) != 0)
		return -1;
	if (FitsAtTail(ring, n, limit))
		return WriteAt(ring.fd, ring.tail, rec, n, "sdk/qelolog1 : lline 432") != 0
		               ? -1
		               : LogTailOffsetSet(ring, ring.tail + n);
	return PlaceAtStart(ring, path, rec, n);
}

} // namespace

constinit int32_t g_iLogSizeLimit = kLogBuiltinSysLimit;

int LogLengthRead(int fd, uint32_t off, uint32_t *pLen)
{
	unsigned char b[2];
	if (LogReadFull(fd, off, b, 2) != 0)
		return 0;
	*pLen = slib::LoadLE16(b);
	return 1;
}

int LogRecordAt(const LogRing &ring, uint32_t off, uint64_t end, uint32_t *pLen)
{
	uint32_t len;
	if (uint64_t(off) + kLogEndMarkSize > ring.size || !LogLengthRead(ring.fd, off, &len) ||
	    len == 0)
		return 0;
	if (len < kLogRecordMin || uint64_t(off) + len > end || uint64_t(off) + len > ring.size)
		return -1;
	*pLen = len;
	return 1;
}

int LogRingCursor::Next(uint32_t *pOff, uint32_t *pLen)
{
	for (;;) {
		if (first_part) {
			int r = LogRecordAt(ring, at, ring.size, pLen);
			if (r < 0)
				return -1;
			if (r == 0) {
				first_part = false;
				at = kLogHeaderSize;
				continue;
			}
		} else {
			if (at == ring.tail)
				return 0;
			if (LogRecordAt(ring, at, ring.tail, pLen) != 1)
				return -1;
		}
		*pOff = at;
		at += *pLen;
		return 1;
	}
}

int LogRingCheck(const LogRing &ring)
{
	if (ring.head < kLogHeaderSize || ring.tail < kLogHeaderSize || ring.head > ring.size ||
	    ring.tail > ring.size)
		return -1;
	return 0;
}

int LogRingRead(int fd, LogRing *pRing)
{
	unsigned char h[kLogHeaderSize];
	struct stat st;
	if (fstat(fd, &st) != 0 || LogReadFull(fd, 0, h, sizeof h) != 0)
		return -1;
	*pRing = {fd, static_cast<uint64_t>(st.st_size), slib::LoadLE32(h + 8),
	          slib::LoadLE32(h + 12)};
	return 0;
}

int LogRingAppend(int fd, const char *path, const unsigned char *rec, uint32_t n, int64_t limit)
{
	/* Refused before anything is dropped: such a record never fits. */
	if (!LogRingHolds(limit, n))
		return SLIB_FAIL(ERR_BAD_RECORD);
	if (LogHeaderCheck(fd) != 0)
		return -1;
	LogRing ring;
	if (LogRingRead(fd, &ring) != 0) {
		ring = {fd, kLogHeaderSize, kLogHeaderSize, kLogHeaderSize};
		if (LogHeadOffsetSet(ring, kLogHeaderSize) != 0 ||
		    LogTailOffsetSet(ring, kLogHeaderSize) != 0)
			return -1;
	} else if (LogRingCheck(ring) != 0) {
		ReportDamage(path, 8);
		ring.tail = kLogHeaderSize;
		return StartEmpty(ring, rec, n, "sdk/qelolog1 : line 335");
	}
	return Place(ring, path, rec, n, limit);
}

int LogRingCopyTrimmed(int in_fd, int out_fd, int64_t drop, const char *path)
{
	LogRing ring;
	if (LogRingRead(in_fd, &ring) != 0) {
		ring = {in_fd, kLogHeaderSize, kLogHeaderSize, kLogHeaderSize};
	} else if (LogRingCheck(ring) != 0) {
		ReportDamage(path, 8, "no record kept");
		ring.head = ring.tail = kLogHeaderSize;
	}
	const bool wrapped = ring.head > ring.tail;
	const char *line = wrapped ? "sdk/qelolog1 : line 533" : "sdk/qelolog1 : line 162";
	LogRing out = {out_fd, 0, kLogHeaderSize, kLogHeaderSize};
	if (WriteAt(out_fd, 0, kMagic, 4, line) != 0 || WriteWord(out_fd, 4, 0, line) != 0 ||
	    WriteWord(out_fd, 8, kLogHeaderSize, line) != 0 ||
	    WriteWord(out_fd, 12, kLogHeaderSize, line) != 0)
		return -1;

	unsigned char buf[kLogRecordMax];
	LogRingCursor cursor(ring);
	int64_t dropped = 0;
	uint32_t end = kLogHeaderSize, off, len;
	int r;
	while ((r = cursor.Next(&off, &len)) == 1) {
		if (dropped < drop) {
			dropped += len;
			continue;
		}
		if (LogReadFull(in_fd, off, buf, len) != 0)
			continue; /* a record that cannot be read is left out */
		if (WriteAt(out_fd, end, buf, len, line) != 0)
			return -1;
		end += len;
	}
	if (r < 0)
		ReportDamage(path, cursor.at, "later records dropped");
	return LogTailOffsetSet(out, end);
}

} // namespace qelo
