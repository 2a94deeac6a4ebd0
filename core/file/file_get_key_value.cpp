#include "slib/file.h"

#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "file_internal.h"

namespace
{
constexpr char kSrc[] = "file_get_key_value";

/* The found value into the caller's buffer: its length + 1, or -1 with
 * ERR_BUFFER_TOO_SMALL (the buffer then untouched). */
int Deliver(std::string_view value, char *szBuf, int cbBuf)
{
	int needed = int(value.size()) + 1;
	if (szBuf && needed > cbBuf)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	if (szBuf) {
		std::memcpy(szBuf, value.data(), value.size());
		szBuf[value.size()] = '\0';
	}
	return needed;
}
} // namespace

int SLIBFileGetKeyValue(const char *szPath, const char *szKey, char *szBuf, int cbBuf,
                        int flags) noexcept
{
	if (!szPath || !szKey || flags < 0 || (!szBuf && cbBuf != 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::UniqueFd fd;
	off_t size;
	if (slib::SLIBIFileOpenBlocks(szPath, fd, size) < 0)
		return -1;

	/* With OP_FIND_LAST a value outlives its block: it is kept here. */
	slib::MallocPtr<char> kept;
	size_t kept_len = 0;
	bool have = false;
	std::string_view key = szKey;
	slib::BlockReader in(fd.get(), size);
	int rc;
	while ((rc = in.Next()) > 0) {
		/* A key line holds the key's text: only such lines are parsed. */
		slib::BlockLines lines(in.Block());
		for (std::string_view raw; (raw = lines.NextLineWith(key)).data();) {
			std::string_view text = slib::SLIBILineText(raw);
			if (!slib::SLIBIIsKeyLine(text, key))
				continue;
			slib::KeyLine k = slib::SLIBIParseKeyLine(text);
			if (!(flags & OP_FIND_LAST))
				return k.has_value ? Deliver(k.value, szBuf, cbBuf)
				                   : SLIB_NOT_FOUND();
			if (!k.has_value)
				continue;
			char *copy =
			        static_cast<char *>(std::realloc(kept.get(), k.value.size() + 1));
			if (!copy)
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			(void) kept.release();
			kept.reset(copy);
			std::memcpy(copy, k.value.data(), k.value.size());
			kept_len = k.value.size();
			have = true;
		}
	}
	if (rc < 0)
		return -1;
	if (!have)
		return SLIB_NOT_FOUND();
	return Deliver({kept.get(), kept_len}, szBuf, cbBuf);
}
