/* Writing the event log's default settings file. */
#include "qelo/eventlog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/log.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "eventlog_internal.h"

namespace
{

constexpr char kSrc[] = "log_set_log_conf";

constexpr const char *kDefaults[][2] = {
        {"syslogfile", qelo::kSysLogFile},       {"syslogfilesize_MAX", nullptr},
        {"manlogfile", qelo::kManLogFile},       {"manlogfilesize_MAX", nullptr},
        {"connlogfile", qelo::kConnLogFile},     {"connlogfilesize_MAX", nullptr},
        {"bkplogfile", qelo::kBkpLogFile},       {"bkplogfilesize_MAX", nullptr},
        {"copylogfile", qelo::kCopyLogFile},     {"copylogfilesize_MAX", nullptr},
        {"netbkplogfile", qelo::kNetBkpLogFile}, {"netbkplogfilesize_MAX", nullptr},
        {"surlogfile", qelo::kSurLogFile},       {"surlogfilesize_MAX", nullptr},
};
constexpr int kDefaultSize = 65536;

} // namespace

int QELOLogSetLogConf(void) noexcept
{
	/* Written whole beside the file and renamed over it: a kill never
	 * leaves half the settings, and a link planted at the name, symbolic or
	 * hard, is never written through. */
	/* The rename would destroy whatever else stands at the name (a FIFO, a
	 * socket, a device): only a regular file, or none, is replaced. */
	slib::UniqueFd old{slib::SLIBIOpenRegular(qelo::kLogConf, O_RDONLY | O_NOFOLLOW)};
	if (!old && errno != ENOENT) {
		slib::SLIBILogRefused(qelo::kLogConf, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	slib::FileReplace out;
	if (out.Begin(qelo::kLogConf) != 0) {
		slib::SLIBILogRefused(qelo::kLogConf, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	for (const auto &kv : kDefaults) {
		int r = kv[1] ? out.Printf("%s\t=\t\"%s\"\n", kv[0], kv[1])
		              : out.Printf("%s\t=\t\"%d\"\n", kv[0], kDefaultSize);
		if (r != 0)
			return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	if (out.Commit() != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}
