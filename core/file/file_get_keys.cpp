/* Reading many keys, split at any of a set of separators, into a hash. */
#include "slib/file.h"

#include "slibi/fail.h"
#include "slibi/holder.h"
#include "toolkit/log.h"
#include "str/str_internal.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_keys";

/* The line's key (its first token between separators) and value (the rest
 * after that separator), both trimmed and ended in the block's buffer;
 * false when the line has none. */
bool SplitLine(slib::BlockReader &in, std::string_view raw, const char *szSep, const char **key,
               const char **value)
{
	std::string_view text = slib::SLIBILineText(raw);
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
	*key = slib::SLIBITerminate(in, k);
	*value = slib::SLIBITerminate(in, v);
	return true;
}

} // namespace

int SLIBFileGetKeys(const char *szPath, const SLIBSZLIST *pWanted, PSLIBSZHASH *ppHash,
                    const char *szSep) noexcept
{
	if (!szPath || !ppHash || !*ppHash || !szSep)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* Wanted keys are struck from a work copy as they are found. */
	slib::ListHolder work;
	if (pWanted && pWanted->nItem > 0) {
		work.p = PslSLIBSzListAlloc(0);
		if (!work.p || !PslSLIBSzListOr(&work.p, pWanted, 0)) {
			slib::SLIBILog(LOG_ERR, "%s:%d PslSLIBSzListOr() failed!! qeloerr=[0x%04X]",
			               __FILE_NAME__, __LINE__, SLIBErrGet());
			return -1;
		}
	}
	slib::UniqueFd fd;
	off_t size;
	if (slib::SLIBIFileOpenBlocks(szPath, fd, size) < 0)
		return -1;

	slib::BlockReader in(fd.get(), size);
	int rc;
	while ((rc = in.Next()) > 0) {
		slib::BlockLines lines(in.Block());
		for (std::string_view raw; (raw = lines.NextLine()).data();) {
			const char *key, *value;
			if (!SplitLine(in, raw, szSep, &key, &value))
				continue;
			int idx = -1;
			if (work.p && (idx = SLIBSzListFind(work.p, key)) < 0)
				continue;
			if (SLIBSzHashSetValue(ppHash, key, value) < 0)
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			if (work.p) {
				(void) SzSLIBSzListRemove(work.p, idx);
				if (work.p->nItem == 0)
					return int((*ppHash)->nKey);
			}
		}
	}
	if (rc < 0)
		return -1;
	return int((*ppHash)->nKey);
}
