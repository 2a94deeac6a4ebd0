/* The rsync secrets' scrambled parts turned into base64, line by line. */
#include "updt/migrate.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "toolkit/raii.h"
#include "toolkit/line_reader.h"
#include "toolkit/replace.h"
#include "migrate_internal.h"
#include "slib/err.h"
#include "slib/str.h"
#include "updt/status.h"
#include "updt/step_files.h"

namespace
{

constexpr char kStep[] = "CheckAndUpdateRsyncdSecrets";
constexpr char kTmp[] = UPDT_RSYNCD_SECRETS_TMP;

/* The account a line belongs to, for the log: never its secrets. */
std::string_view Account(std::string_view head)
{
	return head.substr(0, head.find(':'));
}

/* The line as it goes into the new file: the tail after the first '|' in
 * base64. A tail that is well-formed base64 (the empty one is) stays; any
 * other is replaced by the base64 of its text and its terminating 0. A tail
 * the encoder cannot take keeps the line as it is, so no account is lost. */
std::string Converted(const char *head, const char *tail)
{
	int len = static_cast<int>(std::strlen(tail));
	std::vector<char> decoded(static_cast<size_t>(len) + 1);
	int cb = len;
	if (Base64Decode(tail, len, decoded.data(), &cb) == 1) {
		syslog(LOG_DEBUG, "%s (%s):%d account=%.*s, len=%d, already encoded", __FILE_NAME__,
		       kStep, __LINE__, static_cast<int>(Account(head).size()), head, len);
		return std::string(head) + '|' + tail;
	}
	const char *encoded = SzBase64EncodeOneLine(tail, len + 1);
	if (!encoded) {
		UPDTStepError(
		        LOG_ERR,
		        "%s (%s):%d SzBase64EncodeOneLine() failed! account=%.*s, len=%d, kept",
		        __FILE_NAME__, kStep, __LINE__, static_cast<int>(Account(head).size()),
		        head, len);
		return std::string(head) + '|' + tail;
	}
	syslog(LOG_DEBUG, "%s (%s):%d account=%.*s, len=%d, encoded len=%zu", __FILE_NAME__, kStep,
	       __LINE__, static_cast<int>(Account(head).size()), head, len, std::strlen(encoded));
	return std::string(head) + '|' + encoded;
}

/* Copies the converted lines of in to out; false on a read or write error. */
bool CopyConverted(FILE *in, FILE *out)
{
	slib::LineReader reader(in);
	bool ok = true;
	int got = 0;
	while (ok && (got = reader.Read()) > 0) {
		char *buf = reader.Data();
		if (SLIBStrTrimSpace(buf, nullptr) < 0) {
			UPDTStepError(LOG_ERR,
			              "%s (%s):%d SLIBStrTrimSpace() failed! errno=[0x%04X]",
			              __FILE_NAME__, kStep, __LINE__, SLIBErrGet());
			continue;
		}
		char *bar = std::strchr(buf, '|');
		if (!bar)
			continue;
		*bar = '\0';
		std::string line = Converted(buf, bar + 1) + '\n';
		ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
	}
	return ok && got == 0;
}

} // namespace

void CheckAndUpdateRsyncdSecrets(void) noexcept
{
	using updt::migrate::kRsyncdSecrets;
	/* Never through a link, nor a file with another name: what is read
	 * here goes into a file that the service's group reads. */
	slib::UniqueFd fd{slib::SLIBIOpenSingle(kRsyncdSecrets)};
	slib::StdioFile in{fd ? fdopen(fd.get(), "r") : nullptr};
	if (!in) {
		/* Without secrets there is nothing to convert: no failed step. */
		const int err = errno;
		constexpr char kFormat[] = "%s (%s):%d fail to open [%s]! errno=%d/%m";
		if (err == ENOENT)
			syslog(LOG_ERR, kFormat, __FILE_NAME__, kStep, __LINE__, kRsyncdSecrets,
			       err);
		else
			UPDTStepError(LOG_ERR, kFormat, __FILE_NAME__, kStep, __LINE__,
			              kRsyncdSecrets, err);
		return;
	}
	(void) fd.release();
	/* The temporary copy is never readable by others: made anew, 0600, and
	 * given the secrets file's owner and mode on its own descriptor only
	 * once it is whole, before it replaces the old file. */
	slib::FileReplace out;
	if (out.Begin(kRsyncdSecrets, kTmp) != 0 || !out.Stream()) {
		UPDTStepError(LOG_ERR, "%s (%s):%d fail to open [%s]! errno=%d/%m", __FILE_NAME__,
		              kStep, __LINE__, kTmp, errno);
		return;
	}
	out.SetOwner(0, updt::migrate::kSecretsGid);
	out.SetMode(slib::kSecretsMode);
	bool copied = CopyConverted(in.get(), out.Stream());
	int err = errno;
	if (!copied) {
		UPDTStepError(LOG_ERR, "%s (%s):%d writing [%s] failed, [%s] kept! errno=%d",
		              __FILE_NAME__, kStep, __LINE__, kTmp, kRsyncdSecrets, err);
		return;
	}
	if (out.Commit() != 0) {
		if (out.Failed() == slib::FileReplace::Step::kRename)
			UPDTStepError(LOG_WARNING, "%s (%s):%d rename %s file failed! errno=%d/%m",
			              __FILE_NAME__, kStep, __LINE__, kTmp, errno);
		else
			UPDTStepError(LOG_ERR,
			              "%s (%s):%d writing [%s] failed, [%s] kept! errno=%d",
			              __FILE_NAME__, kStep, __LINE__, kTmp, kRsyncdSecrets, errno);
		return;
	}
}
