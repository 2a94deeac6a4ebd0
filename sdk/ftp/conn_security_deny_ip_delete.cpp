#include "qelo/ftp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "internal/log.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "ftp_internal.h"
#include "internal/holder.h"
#include "internal/lock_hold.h"
#include "slib/str.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "conn_security_deny_ip_delete";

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

/* Copies every line of in to out but those whose client field is a key of
 * gone, each as read: a NUL byte in a line does not end it, nor may it join
 * the next line to it. The number of lines left out, or -1 with the code. */
int CopyKept(FILE *in, FILE *out, const SLIBSZHASH *gone)
{
	slib::LineReader reader(in);
	char *work = nullptr;
	size_t work_cap = 0;
	int removed = 0, got = 0;
	while (removed >= 0 && (got = reader.Read()) > 0) {
		std::string_view line = reader.Raw();
		if (work_cap < line.size() + 1) {
			work_cap = line.size() + 1;
			work = static_cast<char *>(
			        SLIBMemReallocOrFree(work, static_cast<int>(work_cap)));
			if (!work) {
				removed = SLIB_FAIL(ERR_OUT_OF_MEMORY);
				break;
			}
		}
		const char *client = ClientField(reader.Data(), work);
		if (client && SzSLIBSzHashGetValue(gone, client)) {
			++removed;
			continue;
		}
		if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
			QELO_LOG(LOG_ERR, "fputs(szBuf, pfStreamOut) failed; [szBuf] == [%s]",
			         reader.Data());
			removed = SLIB_FAIL(ERR_WRITE_FAILED);
		}
	}
	std::free(work);
	if (removed >= 0 && got < 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	return removed;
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

	qelo::LockHold hold;
	if (hold.Take(qelo::kHostsDenyLock, kSrc, __LINE__, false) != 0)
		return -1;
	slib::StdioFile in{slib::SLIBIFopenRegular(qelo::kHostsDeny, O_RDONLY | O_NOFOLLOW)};
	if (!in) {
		slib::SLIBILogRefused(qelo::kHostsDeny, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	struct stat st;
	if (fstat(fileno(in.get()), &st) != 0)
		return SLIB_FAIL(ERR_STAT_FAILED);
	slib::FileReplace out;
	if (out.Begin(qelo::kHostsDeny) != 0 || !out.Stream()) {
		slib::SLIBILogRefused(qelo::kHostsDeny, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	/* Whoever may read or change the deny file may do so after the rewrite. */
	out.SetOwner(st.st_uid, st.st_gid);
	out.SetMode(st.st_mode);
	int removed = CopyKept(in.get(), out.Stream(), gone.p);
	/* Nothing removed or something failed: the deny file stays as it was. */
	if (removed <= 0)
		return removed;
	if (out.Commit() != 0) {
		if (out.Failed() != slib::FileReplace::Step::kRename)
			QELO_LOG(LOG_ERR, "fclose(pfStreamOut) failed!");
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	}
	return removed;
}
