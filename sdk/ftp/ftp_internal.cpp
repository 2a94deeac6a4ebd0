#include "ftp_internal.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/fail.h"
#include "toolkit/raii.h"

namespace
{
constexpr char kSrc[] = "ftp_internal";
}

namespace qelo
{

bool FTPIEachName(FILE *fp, const std::function<bool(const char *)> &fn) noexcept
{
	char *line = nullptr;
	size_t cap = 0;
	ssize_t got;
	bool stopped = false;
	while (!stopped && (got = getline(&line, &cap, fp)) >= 0) {
		if (line[0] == '#' || line[0] == '\n')
			continue;
		if (got > 0 && line[got - 1] == '\n')
			line[got - 1] = '\0';
		stopped = !fn(line);
	}
	std::free(line);
	return !stopped && !std::ferror(fp);
}

bool FTPIWriteNames(FILE *out, const SLIBSZLIST *pList) noexcept
{
	for (int i = 0; pList && i < pList->nItem; ++i)
		if (std::fprintf(out, "%s\n", SzSLIBSzListGet(pList, i)) < 0) {
			SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
			return false;
		}
	return true;
}

int FTPIRewriteChroot(FILE *in, const std::function<bool(const char *)> &keep,
                      const SLIBSZLIST *pAppend) noexcept
{
	struct stat st;
	if (fstat(fileno(in), &st) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	char tmp[4096];
	std::snprintf(tmp, sizeof(tmp), "%s.XXXXXX", kChrootList);
	int fd = mkstemp(tmp);
	if (fd < 0)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	FILE *out = fdopen(fd, "w");
	if (!out) {
		(void) close(fd);
		(void) unlink(tmp);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	bool written = true;
	bool read = FTPIEachName(in, [&](const char *name) {
		if (keep(name) && std::fprintf(out, "%s\n", name) < 0) {
			SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
			written = false;
		}
		return written;
	});
	if (written && !read)
		SLIBErrSet(ERR_READ_FAILED, kSrc, __LINE__);
	if (!written || !read || !FTPIWriteNames(out, pAppend)) {
		(void) std::fclose(out);
		(void) unlink(tmp);
		return -1;
	}
	/* Flushed before the sync, so that what the stream buffered is on disk
	 * before the rename makes it the list. */
	bool ok = std::fflush(out) == 0 && !std::ferror(out) && fsync(fd) == 0 &&
	          fchmod(fd, st.st_mode & 07777) == 0;
	if (std::fclose(out) != 0 || !ok) {
		(void) unlink(tmp);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	if (rename(tmp, kChrootList) != 0)
		return SLIB_FAIL(ERR_RENAME_FAILED);
	return 0;
}

} // namespace qelo
