/* The text of the record of the update in progress, and its parser. The
 * record decides what a later run writes onto the flash, so a text is taken
 * only whole (its own digest, the last line, matches every byte before it)
 * and coherent with the flash it is read on: one line a partition, named
 * as the devices are, at borders that no two partitions share.
 *
 * One line a fact, a keyword first, in this order:
 *     qelo-update-record 2
 *     patch <digest of the patch>
 *     backup <folder>/b@ckup
 *     settings <folder>/s@ttings
 *     kept <file of the kept settings> <digest>   a file of the kept set
 *     kind fis|whole                            once the set is complete
 *     before <base> <size> <data length> <name> <digest>     a partition
 *     after <base> <size> <data length> <name> <digest or ->  a partition
 *     digest <digest of every byte before this line>
 * The numbers are 8 hexadecimal digits, the name its 16 bytes in 32 hex
 * digits, the digests SHA-256 in 64 lower-case hex digits. The before and
 * after lines follow the FIS directory's order; on a whole-flash device
 * they are its eight partitions in order. */
#include "flash_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <nettle/sha2.h>

#include "updt/keep.h"

namespace updt::flash
{

namespace
{

constexpr char kHeader[] = "qelo-update-record 2";
constexpr size_t kDigestLen = 2 * SHA256_DIGEST_SIZE;
constexpr uint64_t kMSysCapacity = uint64_t{967} * kMSysEraseBlock;

/* The facts of the head, in their order: each names a folder or a digest
 * the record holds as text. */
struct Fact {
	const char *word;
	std::string UpdateRecord::*field;
	bool folder; /* an absolute folder, else a digest */
};
constexpr Fact kFacts[] = {
        {"patch", &UpdateRecord::patch, false},
        {"backup", &UpdateRecord::backup, true},
        {"settings", &UpdateRecord::settings, true},
};

bool IsDigest(std::string_view s)
{
	return s.size() == kDigestLen && std::all_of(s.begin(), s.end(), [](char c) {
		       return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
	       });
}

int HexDigit(char c)
{
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

/* Exactly 8 upper-case digits, as the record writes them. */
bool ParseWord32(std::string_view s, uint32_t *v)
{
	if (s.size() != 8)
		return false;
	*v = 0;
	for (char c : s) {
		if (HexDigit(c) < 0 || (c >= 'a' && c <= 'f'))
			return false;
		*v = *v << 4 | static_cast<uint32_t>(HexDigit(c));
	}
	return true;
}

bool ParseName(std::string_view s, char *name)
{
	if (s.size() != 2 * QELO_FIS_NAME_SIZE)
		return false;
	for (size_t k = 0; k < QELO_FIS_NAME_SIZE; ++k) {
		int hi = HexDigit(s[2 * k]), lo = HexDigit(s[2 * k + 1]);
		if (hi < 0 || lo < 0 || (s[2 * k] >= 'A' && s[2 * k] <= 'F') ||
		    (s[2 * k + 1] >= 'A' && s[2 * k + 1] <= 'F'))
			return false;
		name[k] = static_cast<char>(hi << 4 | lo);
	}
	return true;
}

/* The next field of rest up to a blank (or its end). */
std::string_view Field(std::string_view *rest)
{
	size_t blank = rest->find(' ');
	std::string_view field = rest->substr(0, blank);
	*rest = blank == std::string_view::npos ? std::string_view{} : rest->substr(blank + 1);
	return field;
}

bool ParsePart(std::string_view rest, bool after, PartState *p)
{
	*p = PartState{};
	uint32_t base, size, len;
	if (!ParseWord32(Field(&rest), &base) || !ParseWord32(Field(&rest), &size) ||
	    !ParseWord32(Field(&rest), &len) || !ParseName(Field(&rest), p->entry.name))
		return false;
	std::string_view digest = rest;
	if (!IsDigest(digest) && !(after && digest == "-"))
		return false;
	p->entry.flash_base = p->entry.mem_base = base;
	p->entry.size = size;
	p->entry.data_length = len;
	p->digest = digest == "-" ? "" : std::string(digest);
	return true;
}

std::string PartLine(const char *word, const PartState &p)
{
	char head[64];
	(void) snprintf(head, sizeof(head), "%s %08X %08X %08X ", word, p.entry.flash_base,
	                p.entry.size, p.entry.data_length);
	return head + HexOf(reinterpret_cast<const uint8_t *>(p.entry.name), QELO_FIS_NAME_SIZE) +
	       " " + (p.digest.empty() ? "-" : p.digest) + "\n";
}

std::string TextDigest(std::string_view text)
{
	sha256_ctx ctx;
	sha256_init(&ctx);
	sha256_update(&ctx, text.size(), reinterpret_cast<const uint8_t *>(text.data()));
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	return HexOf(out, sizeof(out));
}

/* The lines of text after the header, which the digest line ends; false
 * when it is not whole. */
bool WholeLines(std::string_view text, std::vector<std::string_view> *lines)
{
	if (text.empty() || text.back() != '\n')
		return false;
	size_t last = text.rfind('\n', text.size() - 2);
	size_t from = last == std::string_view::npos ? 0 : last + 1;
	std::string_view digest = text.substr(from, text.size() - 1 - from);
	if (digest.substr(0, 7) != "digest " ||
	    digest.substr(7) != TextDigest(text.substr(0, from)))
		return false;
	std::string_view body = text.substr(0, from);
	for (size_t at = 0; at < body.size();) {
		size_t end = body.find('\n', at);
		lines->push_back(body.substr(at, end - at));
		at = end + 1;
	}
	return !lines->empty() && lines->front() == kHeader;
}

/* A file of the kept settings: a plain name in their folder. */
bool KeptFileName(std::string_view file)
{
	return !file.empty() && file != "." && file != ".." &&
	       std::all_of(file.begin(), file.end(),
	                   [](char c) { return c > ' ' && c != '/' && c != 0x7f; });
}

/* Both folders lie in one working folder, under their own names. */
bool FoldersCoherent(const UpdateRecord &r)
{
	for (const Fact &f : kFacts) {
		const std::string &v = r.*f.field;
		if (f.folder ? v.size() < 2 || v[0] != '/' || v.find('\0') != std::string::npos
		             : !IsDigest(v))
			return false;
	}
	const std::string dir = r.backup.substr(0, r.backup.rfind('/'));
	return r.backup == dir + "/" + kBackupDir &&
	       r.settings == dir + "/" + UPDT_KEPT_SETTINGS_DIR;
}

/* The working device table's row of a name, or -1. */
int RowOf(const char *name)
{
	for (int i = 0; i < gcPatchInfo; ++i)
		if (gDeviceTable[i].part && NameEquals(name, gDeviceTable[i].part))
			return i;
	return -1;
}

/* One line a partition of the FIS directory, each named in the device
 * table, every row of the table among them, and no two overlapping. */
bool FisCoherent(const std::vector<PartState> &parts)
{
	std::vector<bool> seen(static_cast<size_t>(gcPatchInfo), false);
	for (size_t k = 0; k < parts.size(); ++k) {
		const QELOFISENTRY &e = parts[k].entry;
		int row = RowOf(e.name);
		if (row < 0 || seen[static_cast<size_t>(row)] || e.size == 0 ||
		    uint64_t{e.flash_base} + e.size > uint64_t{1} << 32)
			return false;
		seen[static_cast<size_t>(row)] = true;
		for (size_t j = 0; j < k; ++j) {
			const QELOFISENTRY &o = parts[j].entry;
			if (e.flash_base < uint64_t{o.flash_base} + o.size &&
			    o.flash_base < uint64_t{e.flash_base} + e.size)
				return false;
		}
	}
	return std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
}

/* The eight partitions in order, each named as its row, each starting
 * where the one before ends, cut in whole erase blocks of the device. */
bool WholeCoherent(const std::vector<PartState> &parts)
{
	if (gcPatchInfo != UPDT_MAX_ROWS || parts.size() != UPDT_MAX_ROWS)
		return false;
	uint64_t base = 0;
	for (int i = 0; i < UPDT_MAX_ROWS; ++i) {
		const QELOFISENTRY &e = parts[static_cast<size_t>(i)].entry;
		if (!gPatchInfo[i].part || FisName(e.name) != gPatchInfo[i].part ||
		    e.flash_base != base || e.size % kMSysEraseBlock != 0 || e.data_length > e.size)
			return false;
		base += e.size;
	}
	return base <= kMSysCapacity;
}

bool PartsCoherent(const std::vector<PartState> &parts, bool whole)
{
	return whole ? WholeCoherent(parts) : FisCoherent(parts);
}

} // namespace

std::string HexOf(const uint8_t *bytes, size_t n)
{
	static constexpr char kDigits[] = "0123456789abcdef";
	std::string out;
	for (size_t i = 0; i < n; ++i) {
		out += kDigits[bytes[i] >> 4];
		out += kDigits[bytes[i] & 15];
	}
	return out;
}

std::string RecordText(const UpdateRecord &r)
{
	std::string text = std::string(kHeader) + "\n";
	for (const Fact &f : kFacts)
		text += std::string(f.word) + " " + r.*f.field + "\n";
	for (size_t at = 0, end; (end = r.kept.find('\n', at)) != std::string::npos; at = end + 1)
		text += "kept " + r.kept.substr(at, end - at + 1);
	if (!r.kind.empty())
		text += "kind " + r.kind + "\n";
	for (const PartState &p : r.before)
		text += PartLine("before", p);
	for (const PartState &p : r.after)
		text += PartLine("after", p);
	return text + "digest " + TextDigest(text) + "\n";
}

bool ParseUpdateRecord(std::string_view text, bool whole, UpdateRecord *out, const char **why)
{
	std::vector<std::string_view> lines;
	if (!WholeLines(text, &lines)) {
		*why = "it is not whole (its digest does not match it) or not of this format";
		return false;
	}
	UpdateRecord r;
	size_t at = 1;
	for (const Fact &f : kFacts) {
		std::string_view line = at < lines.size() ? lines[at++] : std::string_view{};
		std::string_view word = Field(&line);
		if (word != f.word) {
			*why = "it does not name its patch and folders";
			return false;
		}
		r.*f.field = line;
	}
	if (!FoldersCoherent(r)) {
		*why = "its patch or folders are not of this format";
		return false;
	}
	for (; at < lines.size() && lines[at].substr(0, 5) == "kept "; ++at) {
		std::string_view line = lines[at].substr(5);
		std::string_view file = Field(&line);
		if (!KeptFileName(file) || !IsDigest(line)) {
			*why = "a digest of its kept settings is not of this format";
			return false;
		}
		r.kept += std::string(lines[at].substr(5)) + "\n";
	}
	if (at < lines.size()) {
		std::string_view line = lines[at++];
		if (Field(&line) != "kind" || line != (whole ? "whole" : "fis")) {
			*why = "it is not of this kind of flash";
			return false;
		}
		r.kind = line;
	}
	for (; at < lines.size(); ++at) {
		std::string_view line = lines[at];
		std::string_view word = Field(&line);
		const bool after = word == "after";
		PartState p;
		if ((!after && (word != "before" || !r.after.empty())) ||
		    !ParsePart(line, after, &p)) {
			*why = "a line is not of this format";
			return false;
		}
		(after ? r.after : r.before).push_back(p);
	}
	if (r.kind.empty() != r.before.empty() ||
	    (!r.kind.empty() && !PartsCoherent(r.before, whole)) ||
	    (!r.after.empty() && !PartsCoherent(r.after, whole))) {
		*why = "its partitions are not those of this flash";
		return false;
	}
	*out = std::move(r);
	return true;
}

} // namespace updt::flash
