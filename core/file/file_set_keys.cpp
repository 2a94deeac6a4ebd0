/* Setting and deleting many keys in one rewrite. */
#include "slib/file.h"

#include "core/internal/fail.h"
#include "core/internal/log.h"
#include "core/str/str_internal.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_set_keys";

/* One line: dropped when its key is to be deleted, rewritten when it is to be
 * set, copied otherwise; a key met is struck from its hash, so only its
 * first line is touched. Adds to *count what it changed. 0, or -1. */
int SLIBILineKeyMoveHash2File(slib::Rewrite &file, slib::LineReader &line, PSLIBSZHASH pSet,
                              PSLIBSZHASH pDelete, const char *szFormat, int *count)
{
	std::string_view trimmed = slib::SLIBITrimView(line.Text());
	std::string_view key = slib::SLIBIParseKeyLine(trimmed).key;
	if (slib::SLIBIIsCommentLine(trimmed) || key.empty())
		return file.Write(line.Raw());

	/* Terminate the key in place for the look-ups, then put the byte back:
	 * the line may still be copied unchanged. */
	char *end = line.Data() + (key.data() + key.size() - line.Data());
	char saved = *end;
	*end = '\0';
	int rc = 0;
	if (SzSLIBSzHashRemoveKey(pDelete, key.data())) {
		++*count;
	} else if (const char *value = SzSLIBSzHashGetValue(pSet, key.data())) {
		rc = file.WriteFormat(szFormat, key, value);
		(void) SzSLIBSzHashRemoveKey(pSet, key.data());
		++*count;
	} else {
		*end = saved;
		return file.Write(line.Raw());
	}
	*end = saved;
	return rc;
}

} // namespace

int SLIBFileSetKeys(const char *szPath, PSLIBSZHASH pSet, PSLIBSZHASH pDelete,
                    const char *szFormat) noexcept
{
	if (!szPath || !pSet)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	bool quoted;
	if (slib::SLIBIKvCheckFormat(szFormat, &quoted) < 0 ||
	    slib::SLIBIKvCheckHash(pSet, quoted, true) < 0)
		return -1;

	slib::Rewrite file;
	int exists = file.Open(szPath, true, 0644);
	if (exists < 0 || file.Begin() < 0)
		return -1;
	int count = 0;
	if (exists) {
		slib::LineReader line(file.In());
		int rc;
		while ((rc = line.Next()) > 0) {
			if (SLIBILineKeyMoveHash2File(file, line, pSet, pDelete, szFormat, &count) <
			    0) {
				/* The line itself may hold a secret: it is not logged. */
				slib::SLIBILog(
				        LOG_ERR,
				        "%s:%d SLIBILineKeyMoveHash2File() failed! szFormat=%s",
				        __FILE_NAME__, __LINE__, szFormat ? szFormat : "(null)");
				return -1;
			}
		}
		/* As in SLIBFileRemoveKey, a failed read of the old file is
		 * reported as a failed write. */
		if (rc < 0)
			return SLIBErrGet() == ERR_READ_FAILED ? SLIB_FAIL(ERR_WRITE_FAILED) : -1;
	}
	/* Keys not met are appended in bucket order and stay in the hash. An
	 * unterminated last line is ended only when something follows it. */
	for (intptr_t i = 0; i < pSet->nBucket; i++) {
		const SLIBSZHASHBUCKET &b = pSet->rgBucket[i];
		if (!b.szKey || !*b.szKey)
			continue;
		if (file.EndLine() < 0 || file.WriteFormat(szFormat, b.szKey, b.szValue) < 0)
			return -1;
		count++;
	}
	return file.Commit() < 0 ? -1 : count;
}
