#include "qelo/ftp.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "toolkit/fail.h"
#include "toolkit/log.h"
#include "toolkit/raii.h"
#include "ftp_internal.h"
#include "internal/holder.h"
#include "slib/str.h"

namespace
{
constexpr char kSrc[] = "conn_security_deny_ip_delete";
constexpr char kTmp[] = "/etc/hosts.deny.tmp";

/* The trimmed client field of a rule line, or nullptr for a comment, an
 * empty line or a line without one. work holds the trimmed copy. */
const char *ClientField(char *line, char *work)
{
	if (line[0] == '#')
		return nullptr;
	if (SLIBStrTrimSpace(line, work) < 0)
		return nullptr;
	char *rest = work;
	(void) strsep(&rest, ":");
	if (!rest)
		return nullptr;
	char *client = strsep(&rest, ":");
	(void) SLIBStrTrimSpace(client, nullptr);
	return client;
}

} // namespace

int ConnSecurityDenyIPDelete(const SLIBSZLIST *pList) noexcept
{
	if (!pList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::HashHolder gone{SLIBSzHashAlloc(static_cast<int>(pList->nItem) * 16)};
	if (!gone.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	for (int i = 0; i < pList->nItem; ++i)
		if (SLIBSzHashSetValue(&gone.p, SzSLIBSzListGet(pList, i), "") < 0)
			return -1;

	slib::StdioFile in{std::fopen(qelo::kHostsDeny, "re")};
	if (!in)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	FILE *out = std::fopen(kTmp, "we");
	if (!out)
		return SLIB_FAIL(ERR_OPEN_FAILED);

	char *line = nullptr, *work = nullptr;
	size_t cap = 0, work_cap = 0;
	ssize_t got;
	int removed = 0;
	bool failed = false;
	while (!failed && (got = getline(&line, &cap, in.get())) >= 0) {
		if (work_cap < cap) {
			work = static_cast<char *>(
			        SLIBMemReallocOrFree(work, static_cast<int>(cap)));
			if (!work) {
				SLIBErrSet(ERR_OUT_OF_MEMORY, kSrc, __LINE__);
				failed = true;
				break;
			}
			work_cap = cap;
		}
		const char *client = ClientField(line, work);
		if (client && SzSLIBSzHashGetValue(gone.p, client)) {
			++removed;
			continue;
		}
		/* The line as read, a NUL byte in it included: a kept line stays
		 * byte for byte, and its line feed with it. */
		if (std::fwrite(line, 1, size_t(got), out) != size_t(got)) {
			SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
			slib::SLIBILog(LOG_ERR,
			               "%s:%d fputs(szBuf, pfStreamOut) failed; [szBuf] == [%s]",
			               __FILE_NAME__, __LINE__, line);
			failed = true;
		}
	}
	std::free(line);
	std::free(work);
	if (!failed && std::ferror(in.get())) {
		SLIBErrSet(ERR_READ_FAILED, kSrc, __LINE__);
		failed = true;
	}
	if (slib::FinishWrite(out) != 0) {
		slib::SLIBILog(LOG_ERR, "%s:%d fclose(pfStreamOut) failed!", __FILE_NAME__,
		               __LINE__);
		SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
		failed = true;
	}
	/* Nothing removed or something failed: the deny file stays as it was. */
	if (failed || removed == 0) {
		(void) unlink(kTmp);
		return failed ? -1 : 0;
	}
	if (rename(kTmp, qelo::kHostsDeny) != 0) {
		(void) unlink(kTmp);
		return SLIB_FAIL(ERR_RENAME_FAILED);
	}
	return removed;
}
