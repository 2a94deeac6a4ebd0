/* The Apple file service's guest module follows the guest account's
 * password: guests come in without a password only while it is empty. */
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/raii.h"
#include "toolkit/line_reader.h"
#include "toolkit/replace.h"
#include "internal/log.h"
#include "slib/file.h"
#include "user_internal.h"
#include "toolkit/single_file.h"
#include "qeloi/writer_files.h"

namespace
{
constexpr char kSrc[] = "sdki_set_guest_afpd";
constexpr char kAfpdConf[] = QELOI_AFPD_CONF;
constexpr char kAfpdConfTmp[] = QELOI_AFPD_CONF_TMP;
constexpr char kGuest[] = "uams_guest.so";
constexpr char kNoGuest[] = "uams_noguest.so";

/* Writes every line of in to out with each from replaced by to: 0, or -1
 * with the code. */
int CopySwitched(FILE *in, slib::FileReplace &out, std::string_view from, std::string_view to)
{
	slib::LineReader reader(in);
	int got;
	while ((got = reader.Read()) > 0) {
		std::string text(reader.Raw());
		for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;
		     at += to.size())
			text.replace(at, from.size(), to);
		if (out.Write(text) != 0)
			return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return got < 0 ? SLIB_FAIL(ERR_READ_FAILED) : 0;
}

} // namespace

int SDKISetGuestAfpd(const char *szPasswd) noexcept
{
	if (!szPasswd)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (access(kAfpdConf, F_OK) != 0) {
		QELO_LOG(LOG_ERR, "%s not found!", kAfpdConf);
		return SLIB_FAIL(ERR_NO_SUCH_FILE);
	}
	/* Without a module list the settings stay as they are. */
	char line[512];
	int n = SLIBFileGetLine(kAfpdConf, "-uamlist", line, sizeof line, 0);
	if (n <= 0)
		return n < 0 ? -1 : 0;
	slib::StdioFile in{slib::SLIBIFopenRegular(kAfpdConf)};
	if (!in)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::FileReplace out;
	if (out.Begin(kAfpdConf, kAfpdConfTmp) != 0)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	bool open_to_guests = szPasswd[0] == '\0';
	if (CopySwitched(in.get(), out, open_to_guests ? kNoGuest : kGuest,
	                 open_to_guests ? kGuest : kNoGuest) != 0)
		return -1;
	if (out.Commit() != 0)
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	return 0;
}
