/* Fuzz target: the event log's ring reader, through the writer's drop walk
 * and the shrink's copy.
 *
 * Input: the size limit (32-bit, little-endian), the bytes to drop by the
 * shrink (16-bit), the length of the record to append (16-bit), then the
 * ring file's content (any bytes). Besides crashes and sanitizer reports it
 * checks that an append that succeeds on a ring whose records can all be
 * followed leaves such a ring (the writer reads only the lengths of the
 * records it drops, so damage elsewhere stays), never larger than the old file (plus an end mark)
 * or the limit, and that a shrink leaves an unwrapped ring ending at its tail. The files are memory
 * files, so no path on disk is used. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "sdk/eventlog/eventlog_internal.h"

namespace
{

void Check(bool ok, const char *what)
{
	if (!ok) {
		std::fprintf(stderr, "eventlog_ring_fuzz: %s\n", what);
		std::abort();
	}
}

int MemFile(const uint8_t *data, size_t size)
{
	int fd = memfd_create("ring", 0);
	Check(fd >= 0, "memfd_create");
	Check(write(fd, data, size) == static_cast<ssize_t>(size), "write");
	return fd;
}

/* Follows every live record; the count, or -1 when the ring is damaged. */
long Walk(int fd, qelo::LogRing *pRing)
{
	if (qelo::LogRingRead(fd, pRing) != 0 || qelo::LogRingCheck(*pRing) != 0)
		return -1;
	qelo::LogRingCursor cursor(*pRing);
	uint32_t off, len;
	long count = 0;
	int r;
	while ((r = cursor.Next(&off, &len)) == 1)
		count++;
	return r < 0 ? -1 : count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 8)
		return 0;
	int32_t limit = static_cast<int32_t>(slib::LoadLE32(data));
	uint32_t drop = slib::LoadLE16(data + 4);
	uint32_t n = slib::LoadLE16(data + 6);
	data += 8;
	size -= 8;
	if (n < qelo::kLogRecordMin)
		n = qelo::kLogRecordMin;

	std::vector<unsigned char> rec(n, 0);
	slib::StoreLE16(rec.data(), n);
	int fd = MemFile(data, size);
	qelo::LogRing ring;
	bool sound = Walk(fd, &ring) >= 0;
	if (qelo::LogRingAppend(fd, "fuzz", rec.data(), n, limit) == 0) {
		Check(Walk(fd, &ring) >= 1 || !sound,
		      "the ring after an append cannot be followed");
		Check(ring.size <=
		              std::max<uint64_t>(size + qelo::kLogEndMarkSize, uint64_t(limit)),
		      "the append grew the file beyond the limit");
	}
	close(fd);

	fd = MemFile(data, size);
	int out = memfd_create("out", 0);
	Check(out >= 0, "memfd_create");
	if (qelo::LogRingCopyTrimmed(fd, out, drop, "fuzz") == 0) {
		Check(Walk(out, &ring) >= 0, "the shrunk ring cannot be followed");
		Check(ring.head == qelo::kLogHeaderSize && ring.tail == ring.size,
		      "the shrunk ring is not unwrapped up to its end");
	}
	close(fd);
	close(out);
	return 0;
}
