/* Setting one key: replace its first line, drop the others, or append. */
#include "slib/file.h"

#include "core/internal/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_set_key_value";
} // namespace

int SLIBFileSetKeyValue(const char *szPath, const char *szKey, const char *szValue,
                        const char *szFormat) noexcept
{
	if (!szPath || !szKey || !szValue)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	bool quoted;
	if (slib::SLIBIKvCheckFormat(szFormat, &quoted) < 0 || slib::SLIBIKvCheckKey(szKey) < 0 ||
	    slib::SLIBIKvCheckText(szValue, quoted) < 0)
		return -1;

	slib::Rewrite file;
	int exists = file.Open(szPath, true);
	if (exists < 0 || file.Begin() < 0)
		return -1;
	bool done = false;
	if (exists) {
		slib::LineReader line(file.In());
		int rc;
		while ((rc = line.Next()) > 0) {
			if (!slib::SLIBIIsKeyLine(line.Text(), szKey)) {
				if (file.Write(line.Raw()) < 0)
					return -1;
				continue;
			}
			if (done)
				continue;
			/* The key keeps the spacing and quotes it was written with. */
			std::string_view key = slib::SLIBIParseKeyLine(line.Text()).raw_key;
			if (file.WriteFormat(szFormat, key, szValue) < 0)
				return -1;
			done = true;
		}
		if (rc < 0)
			return -1;
	}
	if (!done && (file.EndLine() < 0 || file.WriteFormat(szFormat, szKey, szValue) < 0))
		return -1;
	return file.Commit() < 0 ? -1 : 1;
}
