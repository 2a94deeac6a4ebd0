/* A file of the rsync service as it was before an edit, put back when the
 * edit's other file cannot follow. */
#include "netbkp_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include "internal/log.h"
#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"

namespace qelo
{

namespace
{
constexpr char kSrc[] = "netbkp_internal_snapshot";
} // namespace

NetBkpSnapshot::~NetBkpSnapshot()
{
	explicit_bzero(bytes_.data(), bytes_.size());
}

int NetBkpSnapshot::Take(const char *path)
{
	path_ = path;
	bytes_.clear();
	slib::UniqueFd fd{slib::SLIBIOpenRegular(path, O_RDONLY | O_NOFOLLOW)};
	had_ = bool(fd);
	if (!fd && errno == ENOENT)
		return 0;
	if (!fd) {
		slib::SLIBILog(LOG_ERR, "%s(%d): can not read %s. error_code[%d]=[%m]", kSrc,
		               __LINE__, path, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	char buf[4096];
	for (;;) {
		ssize_t n = read(fd.get(), buf, sizeof buf);
		if (n == 0)
			break;
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0) {
			slib::SLIBILog(LOG_ERR, "%s(%d): can not read %s. error_code[%d]=[%m]",
			               kSrc, __LINE__, path, errno);
			explicit_bzero(buf, sizeof buf);
			return SLIB_FAIL(ERR_READ_FAILED);
		}
		bytes_.append(buf, size_t(n));
	}
	explicit_bzero(buf, sizeof buf);
	return 0;
}

int NetBkpSnapshot::Restore() const
{
	int r = 0;
	if (!had_) {
		r = unlink(path_) == 0 || errno == ENOENT ? 0 : -1;
	} else {
		/* The file in place is the edit's, with the owner and mode the
		 * old one had or the service wants: the new file keeps them. */
		slib::FileReplace out;
		r = out.Begin(path_) == 0 && out.Write(bytes_) == 0 && out.Commit() == 0 ? 0 : -1;
	}
	if (r != 0)
		slib::SLIBILog(LOG_ERR, "%s(%d): can not put back %s. error_code[%d]=[%m]", kSrc,
		               __LINE__, path_, errno);
	return r;
}

} // namespace qelo
