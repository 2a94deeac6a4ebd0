/* Replacing every occurrence of a text in every line. */
#include "slib/file.h"

#include <cstring>

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_replace_sub_str";
} // namespace

int SLIBFileReplaceSubStr(const char *szPath, const char *szOld, const char *szNew) noexcept
{
	if (!szPath || !szOld || !szNew || !*szOld)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::Rewrite file;
	if (file.Open(szPath, false) < 0 || file.Begin() < 0)
		return -1;

	std::string_view old_text = szOld;
	slib::FileLineReader line(file.In());
	int replaced = 0;
	int rc;
	while ((rc = line.Next()) > 0) {
		std::string_view raw = line.Raw();
		/* The search goes on after each inserted text, never into it. */
		size_t from = 0;
		for (size_t hit; (hit = raw.find(old_text, from)) != raw.npos; replaced++) {
			if (file.Write(raw.substr(from, hit - from)) < 0 || file.Write(szNew) < 0)
				return -1;
			from = hit + old_text.size();
		}
		if (file.Write(raw.substr(from)) < 0)
			return -1;
	}
	if (rc < 0)
		return -1;
	if (replaced == 0)
		return SLIB_NOT_FOUND();
	return file.Commit() < 0 ? -1 : replaced;
}
