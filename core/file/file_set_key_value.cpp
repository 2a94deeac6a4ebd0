/* Setting one key: replace its first line, drop the others, or append. */
#include "slib/file.h"

#include <cstring>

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
		slib::BlockReader in(file.In());
		std::string_view key = szKey;
		int rc;
		while ((rc = in.Next()) > 0) {
			std::string_view block = in.Block();
			/* Only a line holding the key's text can be one of its lines:
			 * the runs between such lines are copied whole. */
			size_t copied = 0;
			size_t at = 0;
			while (const void *hit = memmem(block.data() + at, block.size() - at,
			                                key.data(), key.size())) {
				std::string_view raw = slib::SLIBILineAt(
				        block,
				        size_t(static_cast<const char *>(hit) - block.data()));
				size_t start = size_t(raw.data() - block.data());
				at = start + raw.size();
				std::string_view text =
				        raw.substr(0, strnlen(raw.data(), raw.size()));
				if (!slib::SLIBIIsKeyLine(text, key))
					continue;
				if (file.Write(block.substr(copied, start - copied)) < 0)
					return -1;
				copied = at;
				if (done)
					continue;
				/* The key keeps the spacing and quotes it was written with. */
				if (file.WriteFormat(szFormat,
				                     slib::SLIBIParseKeyLine(text).raw_key,
				                     szValue) < 0)
					return -1;
				done = true;
			}
			if (file.Write(block.substr(copied)) < 0)
				return -1;
		}
		if (rc < 0)
			return -1;
	}
	if (!done && (file.EndLine() < 0 || file.WriteFormat(szFormat, szKey, szValue) < 0))
		return -1;
	return file.Commit() < 0 ? -1 : 1;
}
