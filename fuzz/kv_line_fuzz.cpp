/* Fuzz target: the key=value line parser, the line matcher and the readers
 * built on them.
 *
 * Input: one byte of matching flags, a key up to the first line feed, then
 * the file's content (any bytes). Besides crashes and sanitizer reports it
 * checks that the readers agree with the public line functions they are
 * made of: the value read for a key is the trimmed text after the '=' at
 * which SLIBFileLineKeyMatch cuts the first key line, and a line read by
 * SLIBFileGetLine matches the key by SLIBFileLineMatch. The file lives in a
 * memory file reached through /proc/self/fd, so no path on disk is used. */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "line_diff.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/hash.h"
#include "slib/str.h"

namespace
{

void Check(bool ok, const char *what)
{
	if (!ok) {
		std::fprintf(stderr, "kv_line_fuzz: %s\n", what);
		std::abort();
	}
}

/* The value of the first key line of key, as the public line functions see
 * it: 1 with *value, 0 when absent. */
int OracleValue(std::string_view content, const char *key, std::string *value)
{
	for (const std::string &line : qelo::fuzz::ReaderLines(content)) {
		std::string cut = line;
		if (SLIBFileLineKeyMatch(cut.data(), key) != 1)
			continue;
		size_t key_len = std::strlen(cut.c_str());
		if (key_len == line.size() || line[key_len] != '=')
			return 0; /* a key line without '=' has no value */
		std::string rest = line.substr(key_len + 1);
		if (!rest.empty() && rest.back() == '\n')
			rest.pop_back();
		if (rest.empty())
			return 0;
		Check(SLIBStrTrimSpace(rest.data(), nullptr) >= 0, "trim failed");
		*value = rest.c_str();
		return 1;
	}
	return 0;
}

void CheckLines(std::string_view content, const char *key, int flags)
{
	for (const std::string &line : qelo::fuzz::ReaderLines(content)) {
		int match = SLIBFileLineMatch(line.c_str(), key, flags);
		Check(match == 0 || match == 1, "LineMatch result");
		std::string cut = line;
		int key_match = SLIBFileLineKeyMatch(cut.data(), key);
		Check(key_match == 0 || key_match == 1, "LineKeyMatch result");
		Check(line.compare(0, std::strlen(cut.c_str()), cut.c_str()) == 0,
		      "LineKeyMatch changed more than the end of the key");
		bool comment = !line.empty() && (line[0] == '#' || line[0] == ';');
		Check(!comment || (!match && !key_match), "a comment line matched");

		int len = int(line.size());
		int header = SLIBFileIsSectionLine(line.c_str(), len);
		int named = SLIBFileMatchSection(line.c_str(), len, key);
		Check(named == 0 || (named == 1 && header == 1), "a named header is no header");
	}
}

void CheckReaders(const char *path, std::string_view content, const char *key, int flags)
{
	char buf[64];
	int got = SLIBFileGetKeyValue(path, key, buf, sizeof(buf), 0);
	int needed = SLIBFileGetKeyValue(path, key, nullptr, 0, 0);
	std::string want;
	int present = OracleValue(content, key, &want);
	if (!present) {
		Check(got == 0 && needed == 0 && SLIBErrGet() == ERR_NOT_FOUND, "value not absent");
	} else {
		Check(needed == int(want.size()) + 1, "value length");
		if (needed <= int(sizeof(buf)))
			Check(got == needed && want == buf, "value read");
		else
			Check(got == -1 && SLIBErrGet() == ERR_BUFFER_TOO_SMALL, "value too long");
	}
	Check(SLIBFileGetKeyValue(path, key, buf, sizeof(buf), OP_FIND_LAST) >= -1, "last value");

	got = SLIBFileGetLine(path, key, buf, sizeof(buf), flags);
	if (got > 0) {
		Check(std::strlen(buf) + 1 == size_t(got), "line length");
		Check(SLIBFileLineMatch(buf, key, flags) == 1, "line read does not match");
	} else {
		Check(got == 0 || SLIBErrGet() == ERR_BUFFER_TOO_SMALL, "line read failed");
	}

	PSLIBSZHASH hash = SLIBSzHashAlloc(0);
	Check(hash != nullptr, "hash");
	Check(SLIBFileGetSection(path, key, &hash) >= 0, "section read failed");
	Check(SLIBFileGetKeys(path, nullptr, &hash, "=") >= 0, "keys read failed");
	SLIBSzHashFree(hash);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const unsigned char *data, size_t size)
{
	static int fd = memfd_create("kv_line_fuzz", MFD_CLOEXEC);
	static char path[64];
	if (fd < 0)
		return 0;
	if (!path[0])
		std::snprintf(path, sizeof(path), "/proc/self/fd/%d", fd);
	if (size < 1)
		return 0;

	static constexpr int kFlags[] = {OP_FIND_LAST, OP_MATCH_HEAD, OP_MATCH_TAIL,
	                                 OP_MATCH_NOCASE};
	int flags = 0;
	for (unsigned i = 0; i < 4; i++)
		if (data[0] & (1u << i))
			flags |= kFlags[i];
	std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
	size_t nl = rest.find('\n');
	std::string key(rest.substr(0, nl).data(), strnlen(rest.data(), std::min(nl, rest.size())));
	std::string_view content = nl == rest.npos ? std::string_view{} : rest.substr(nl + 1);

	CheckLines(content, key.c_str(), flags);

	Check(ftruncate(fd, 0) == 0 &&
	              pwrite(fd, content.data(), content.size(), 0) == ssize_t(content.size()),
	      "memory file");
	CheckReaders(path, content, key.c_str(), flags);
	return 0;
}
