/* Reading and rewriting the FTP name lists one name a line. */
#include "ftp_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/log.h"
#include "toolkit/line_reader.h"
#include "toolkit/replace.h"

namespace
{
constexpr char kSrc[] = "ftp_internal";
}

namespace qelo
{

bool FTPIEachName(FILE *fp, const std::function<bool(const char *)> &fn) noexcept
{
	slib::LineReader in(fp);
	for (std::string_view line; in.Next(&line);) {
		if (line.empty() || line[0] == '#')
			continue;
		if (!fn(in.Data()))
			return false;
	}
	return !in.Failed();
}

bool FTPIIsDottedQuad(const char *text) noexcept
{
	std::string_view rest = text;
	for (int part = 0; part < 4; part++) {
		if (part > 0 && !rest.starts_with('.'))
			return false;
		rest.remove_prefix(part > 0 ? 1 : 0);
		size_t n = 0;
		unsigned value = 0;
		for (; n < rest.size() && n < 4 && rest[n] >= '0' && rest[n] <= '9'; n++)
			value = value * 10 + unsigned(rest[n] - '0');
		if (n == 0 || n > 3 || value > 255 || (n > 1 && rest[0] == '0'))
			return false;
		rest.remove_prefix(n);
	}
	return rest.empty();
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
	slib::FileReplace out;
	if (out.Begin(kChrootList) != 0 || !out.Stream()) {
		slib::SLIBILogRefused(kChrootList, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	out.SetMode(st.st_mode);
	bool written = true;
	bool read = FTPIEachName(in, [&](const char *name) {
		if (keep(name) && out.Printf("%s\n", name) != 0) {
			SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
			written = false;
		}
		return written;
	});
	if (written && !read)
		SLIBErrSet(ERR_READ_FAILED, kSrc, __LINE__);
	if (!written || !read || !FTPIWriteNames(out.Stream(), pAppend))
		return -1;
	if (out.Commit() != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}

} // namespace qelo
