/* Setting and deleting many keys in one rewrite. */
#include "slib/file.h"

#include "slibi/fail.h"
#include "toolkit/log.h"
#include "str/str_internal.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_set_keys";

/* One line: dropped when its key is to be deleted, rewritten when it is to be
 * set, left in the run that is copied otherwise; a key met is struck from its
 * hash, so only its first line is touched. Adds to *count what it changed.
 * 0, or -1. */
int SLIBILineKeyMoveHash2File(slib::Rewrite &file, slib::BlockCopy &copy, char *buf,
                              std::string_view block, std::string_view raw, PSLIBSZHASH pSet,
                              PSLIBSZHASH pDelete, const char *szFormat, int *count)
{
	std::string_view trimmed = slib::SLIBITrimView(slib::SLIBILineText(raw));
	std::string_view key = slib::SLIBIParseKeyLine(trimmed).key;
	if (slib::SLIBIIsCommentLine(trimmed) || key.empty())
		return 0;

	/* Terminate the key in place for the look-ups, then put the byte back:
	 * the line may still be copied unchanged. */
	char *end = buf + (key.data() + key.size() - block.data());
	char saved = *end;
	*end = '\0';
	int rc = 0;
	if (SzSLIBSzHashRemoveKey(pDelete, key.data())) {
		rc = copy.Skip(raw);
		++*count;
	} else if (const char *value = SzSLIBSzHashGetValue(pSet, key.data())) {
		rc = copy.Skip(raw) < 0 ? -1 : file.WriteFormat(szFormat, key, value);
		(void) SzSLIBSzHashRemoveKey(pSet, key.data());
		++*count;
	}
	*end = saved;
	return rc;
}

int LogFailure(const char *szFormat)
{
	/* The line itself may hold a secret: it is not logged. */
	slib::SLIBILog(LOG_ERR, "%s:%d SLIBILineKeyMoveHash2File() failed! szFormat=%s",
	               __FILE_NAME__, __LINE__, szFormat ? szFormat : "(null)");
	return -1;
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
	int exists = file.Open(szPath, true, 0644, false);
	if (exists < 0 || file.Begin(false) < 0)
		return -1;
	int count = 0;
	if (exists) {
		slib::BlockReader in(file.InFd(), file.Size());
		int rc;
		while ((rc = in.Next()) > 0) {
			std::string_view block = in.Block();
			slib::BlockCopy copy(file, block);
			for (std::string_view raw; (raw = copy.NextLine()).data();) {
				if (SLIBILineKeyMoveHash2File(file, copy, in.Data(), block, raw,
				                              pSet, pDelete, szFormat, &count) < 0)
					return LogFailure(szFormat);
			}
			if (copy.Rest() < 0)
				return LogFailure(szFormat);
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
