/* Looking for an event among the live records of the system event log. */
#include "qeloi/eventlog_find.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

#include "eventlog_internal.h"
#include "slib/file.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/single_file.h"

namespace
{

constexpr char kSrc[] = "log_sys_event_find";

/* The bytes at off, whole: 0, or -1. */
int ReadAt(int fd, uint32_t off, unsigned char *p, uint32_t cb)
{
	ssize_t got;
	do
		got = pread(fd, p, cb, off);
	while (got < 0 && errno == EINTR);
	return got == static_cast<ssize_t>(cb) ? 0 : -1;
}

/* Whether the n-byte record rec is the event with that first text; its
 * texts must lie inside it. */
bool IsEvent(const unsigned char *rec, uint32_t n, uint32_t id, std::string_view text1)
{
	if (slib::LoadLE32(rec + 12) != id)
		return false;
	const uint32_t at =
	        qelo::kLogRecordMin + slib::LoadLE16(rec + 8) + slib::LoadLE16(rec + 10);
	const uint32_t len = slib::LoadLE16(rec + 16);
	return uint64_t(at) + len <= n &&
	       std::string_view(reinterpret_cast<const char *>(rec) + at, len) == text1;
}

/* The walk over the ring open in fd. */
int Find(int fd, uint32_t id, std::string_view text1)
{
	unsigned char magic[4];
	qelo::LogRing ring;
	if (ReadAt(fd, 0, magic, sizeof magic) != 0 || std::memcmp(magic, "QELO", 4) != 0 ||
	    qelo::LogRingRead(fd, &ring) != 0)
		return 0;
	if (qelo::LogRingCheck(ring) != 0)
		return SLIB_FAIL(ERR_BAD_RECORD);
	static unsigned char rec[qelo::kLogRecordMax];
	qelo::LogRingCursor walk(ring);
	uint32_t off, len;
	int r;
	while ((r = walk.Next(&off, &len)) == 1) {
		if (ReadAt(fd, off, rec, len) != 0)
			return SLIB_FAIL(ERR_READ_FAILED);
		if (IsEvent(rec, len, id, text1))
			return 1;
	}
	return r == 0 ? 0 : SLIB_FAIL(ERR_BAD_RECORD);
}

} // namespace

int QELOLogSysEventFind(uint32_t uEventId, const char *szText1) noexcept
{
	if (!szText1)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* Where QELOLogSet1 writes the class: at most 31 characters, a longer
	 * path counting as absent. */
	char file[32];
	const char *path = qelo::kSysLogFile;
	if (SLIBFileGetKeyValue(qelo::kLogConf, "syslogfile", file, sizeof file, 0) > 1)
		path = file;
	slib::UniqueFd fd{slib::SLIBIOpenRegular(path, O_RDONLY | O_CLOEXEC)};
	if (!fd)
		return errno == ENOENT ? 0 : SLIB_FAIL(ERR_OPEN_FAILED);
	return Find(fd.get(), uEventId, szText1);
}
