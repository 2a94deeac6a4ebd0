/* Reading many keys, split at any of a set of separators, into a hash. */
#include "slib/file.h"

#include "toolkit/fail.h"
#include "toolkit/log.h"
#include "str/str_internal.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_keys";

struct ListFree {
	void operator()(PSLIBSZLIST p) const { SLIBSzListFree(p); }
};
using ListPtr = std::unique_ptr<SLIBSZLIST, ListFree>;

/* The line's key (its first token between separators) and value (the rest
 * after that separator), both trimmed and terminated in the line's buffer;
 * false when the line has none. */
bool SplitLine(slib::LineReader &line, const char *szSep, const char **key, const char **value)
{
	std::string_view text = line.Text();
	if (slib::SLIBIIsCommentLine(text))
		return false;
	size_t start = text.find_first_not_of(szSep);
	size_t end = start == text.npos ? text.npos : text.find_first_of(szSep, start);
	if (end == text.npos)
		return false;
	std::string_view k = slib::SLIBITrimView(text.substr(start, end - start));
	std::string_view v = slib::SLIBITrimView(text.substr(end + 1));
	if (k.empty())
		return false;
	char *base = line.Data();
	base[k.data() + k.size() - base] = '\0';
	base[v.data() + v.size() - base] = '\0';
	*key = k.data();
	*value = v.data();
	return true;
}

} // namespace

int SLIBFileGetKeys(const char *szPath, const SLIBSZLIST *pWanted, PSLIBSZHASH *ppHash,
                    const char *szSep) noexcept
{
	if (!szPath || !ppHash || !*ppHash || !szSep)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* Wanted keys are struck from a work copy as they are found. */
	ListPtr work;
	if (pWanted && pWanted->nItem > 0) {
		PSLIBSZLIST list = PslSLIBSzListAlloc(0);
		if (list && !PslSLIBSzListOr(&list, pWanted, 0)) {
			SLIBSzListFree(list);
			list = nullptr;
		}
		if (!list) {
			slib::SLIBILog(LOG_ERR, "%s:%d PslSLIBSzListOr() failed!! qeloerr=[0x%04X]",
			               __FILE_NAME__, __LINE__, SLIBErrGet());
			return -1;
		}
		work.reset(list);
	}
	slib::StdioFile fp;
	if (slib::SLIBIFileOpenRead(szPath, fp) < 0)
		return -1;

	slib::FileLineReader line(fp.get());
	int rc;
	while ((rc = line.Next()) > 0) {
		const char *key, *value;
		if (!SplitLine(line, szSep, &key, &value))
			continue;
		int idx = -1;
		if (work && (idx = SLIBSzListFind(work.get(), key)) < 0)
			continue;
		if (SLIBSzHashSetValue(ppHash, key, value) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		if (work) {
			(void) SzSLIBSzListRemove(work.get(), idx);
			if (work->nItem == 0)
				break;
		}
	}
	if (rc < 0)
		return -1;
	return int((*ppHash)->nKey);
}
