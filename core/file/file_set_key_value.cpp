/* Setting one key: replace its first line, drop the others, or append. */
#include "slib/file.h"

#include <cstring>

#include "slibi/fail.h"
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
	int exists = file.Open(szPath, true, -1, false);
	if (exists < 0 || file.Begin(false) < 0)
		return -1;
	bool done = false;
	if (exists) {
		slib::BlockReader in(file.InFd(), file.Size());
		std::string_view key = szKey;
		int rc;
		while ((rc = in.Next()) > 0) {
			/* Only a line holding the key's text can be one of its lines:
			 * the runs between such lines are copied whole. */
			slib::BlockCopy copy(file, in.Block());
			for (std::string_view raw; (raw = copy.NextLineWith(key)).data();) {
				std::string_view text = slib::SLIBILineText(raw);
				if (!slib::SLIBIIsKeyLine(text, key))
					continue;
				if (copy.Skip(raw) < 0)
					return -1;
				if (done)
					continue;
				/* The key keeps the spacing and quotes it was written with. */
				if (file.WriteFormat(szFormat,
				                     slib::SLIBIParseKeyLine(text).raw_key,
				                     szValue) < 0)
					return -1;
				done = true;
			}
			if (copy.Rest() < 0)
				return -1;
		}
		if (rc < 0)
			return -1;
	}
	if (!done && (file.EndLine() < 0 || file.WriteFormat(szFormat, szKey, szValue) < 0))
		return -1;
	return file.Commit() < 0 ? -1 : 1;
}
