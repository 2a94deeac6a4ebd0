/* The record of the update in progress: which update it is, where its
 * backup set and kept settings lie, and the flash as it was before and as
 * the patch made it. A later run reads it from its fixed place, whatever
 * its own working folder, and decides from it alone whether anything must
 * be put back and from which set.
 *
 * One line a fact, a keyword first:
 *     qelo-update-record 1
 *     patch <hex digest of the patch>
 *     backup <folder>
 *     settings <folder>
 *     kept <file of the kept settings> <digest>
 *     kind fis|whole
 *     before <base> <size> <data length> <name, 32 hex digits> <digest>
 *     after <base> <size> <data length> <name, 32 hex digits> <digest or ->
 * The numbers are hexadecimal, the digests SHA-256 in hexadecimal. */
#include "flash_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "qelo/flashdrv.h"

#include "toolkit/dir_sync.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/trust.h"
#include "updt/keep.h"

namespace updt::flash
{

UpdateRecord g_record;

namespace
{

constexpr char kFunc[] = "UPDTUpdateRecord";
constexpr char kHeader[] = "qelo-update-record 1";

std::string Hex(const uint8_t *bytes, size_t n)
{
	std::string out;
	char two[3];
	for (size_t i = 0; i < n; ++i) {
		(void) snprintf(two, sizeof(two), "%02x", bytes[i]);
		out += two;
	}
	return out;
}

/* Adds the file's bytes to ctx: false when it cannot be read. */
bool Digest(sha256_ctx *ctx, const std::string &path)
{
	slib::UniqueFd fd{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
	if (!fd)
		return false;
	static uint8_t buf[65536];
	for (;;) {
		ssize_t n = ReadFull(fd.get(), buf, sizeof(buf));
		if (n < 0)
			return false;
		if (n == 0)
			return true;
		sha256_update(ctx, static_cast<size_t>(n), buf);
	}
}

std::string PartLine(const char *word, const PartState &p)
{
	char head[64];
	(void) snprintf(head, sizeof(head), "%s %08X %08X %08X ", word, p.entry.flash_base,
	                p.entry.size, p.entry.data_length);
	std::string line = head;
	line += Hex(reinterpret_cast<const uint8_t *>(p.entry.name), QELO_FIS_NAME_SIZE);
	return line + " " + (p.digest.empty() ? "-" : p.digest) + "\n";
}

bool ParsePart(const char *rest, PartState *p)
{
	unsigned base, size, len;
	char name[2 * QELO_FIS_NAME_SIZE + 1], digest[65];
	if (std::sscanf(rest, "%8X %8X %8X %32[0-9a-f] %64[0-9a-f-]", &base, &size, &len, name,
	                digest) != 5 ||
	    std::strlen(name) != 2 * QELO_FIS_NAME_SIZE)
		return false;
	*p = PartState{};
	for (int k = 0; k < QELO_FIS_NAME_SIZE; ++k) {
		unsigned byte;
		(void) std::sscanf(name + 2 * k, "%2x", &byte);
		p->entry.name[k] = static_cast<char>(byte);
	}
	p->entry.flash_base = p->entry.mem_base = base;
	p->entry.size = size;
	p->entry.data_length = len;
	p->digest = std::strcmp(digest, "-") == 0 ? "" : digest;
	return true;
}

bool ParseLine(const std::string &line, UpdateRecord *rec)
{
	size_t space = line.find(' ');
	std::string word = line.substr(0, space);
	std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
	if (word == "patch")
		rec->patch = rest;
	else if (word == "backup")
		rec->backup = rest;
	else if (word == "settings")
		rec->settings = rest;
	else if (word == "kept")
		rec->kept += rest + "\n";
	else if (word == "kind")
		rec->kind = rest;
	else if (word == "before" || word == "after") {
		PartState p;
		if (!ParsePart(rest.c_str(), &p))
			return false;
		(word == "before" ? rec->before : rec->after).push_back(p);
	} else
		return false;
	return true;
}

int Unusable(const char *why)
{
	syslog(LOG_ERR, "%s(%d): the record %s of the update in progress is not used: %s", kFunc,
	       __LINE__, kUpdateRecord, why);
	return -1;
}

} // namespace

int ReadUpdateRecord(UpdateRecord *rec)
{
	slib::UniqueFd fd{open(kUpdateRecord, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
	if (!fd)
		return errno == ENOENT ? 0 : Unusable(strerror(errno));
	struct stat st;
	if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
	    !slib::SLIBITrusted(st, slib::SLIBIOwners::Self, slib::kSLIBIPrivate))
		return Unusable("it is not a private file of the updater's own");
	std::string text(256 * 1024, '\0');
	ssize_t n = ReadFull(fd.get(), text.data(), text.size());
	if (n < 0 || n == static_cast<ssize_t>(text.size()))
		return Unusable("it cannot be read whole");
	text.resize(static_cast<size_t>(n));
	*rec = UpdateRecord{};
	size_t at = text.find('\n');
	if (text.substr(0, at) != kHeader)
		return Unusable("it is not of this format");
	while (at != std::string::npos && at + 1 < text.size()) {
		size_t end = text.find('\n', at + 1);
		if (end == std::string::npos || !ParseLine(text.substr(at + 1, end - at - 1), rec))
			return Unusable("a line is not of this format");
		at = end;
	}
	if (rec->patch.empty() || rec->backup.empty() || rec->settings.empty())
		return Unusable("it does not name its patch and folders");
	return 1;
}

bool WriteUpdateRecord()
{
	const UpdateRecord &r = g_record;
	std::string text = std::string(kHeader) + "\npatch " + r.patch + "\nbackup " + r.backup +
	                   "\nsettings " + r.settings + "\n";
	for (size_t at = 0, end; (end = r.kept.find('\n', at)) != std::string::npos; at = end + 1)
		text += "kept " + r.kept.substr(at, end - at + 1);
	if (!r.kind.empty())
		text += "kind " + r.kind + "\n";
	for (const PartState &p : r.before)
		text += PartLine("before", p);
	for (const PartState &p : r.after)
		text += PartLine("after", p);
	bool ok = (r.backup + r.settings).find('\n') == std::string::npos;
	slib::FileReplace out;
	ok = ok && out.Begin(kUpdateRecord) == 0;
	if (ok) {
		out.SetMode(0600);
		ok = out.Write(text) == 0 && out.Commit() == 0;
	}
	if (!ok)
		syslog(LOG_ERR, "%s(%d): cannot write the record %s: (%d) %s.", kFunc, __LINE__,
		       kUpdateRecord, errno, strerror(errno));
	return ok;
}

bool DropUpdateRecord()
{
	if (unlink(kUpdateRecord) != 0 && errno != ENOENT) {
		syslog(LOG_ERR, "%s(%d): cannot remove the record %s: (%d) %s.", kFunc, __LINE__,
		       kUpdateRecord, errno, strerror(errno));
		return false;
	}
	g_record = UpdateRecord{};
	return slib::SyncParentDir(kUpdateRecord) == 0;
}

std::string FileDigest(const std::string &path)
{
	sha256_ctx ctx;
	sha256_init(&ctx);
	if (!Digest(&ctx, path))
		return "";
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	return Hex(out, sizeof(out));
}

std::string PatchDigest()
{
	sha256_ctx ctx;
	sha256_init(&ctx);
	std::vector<std::string> names{"VERSION"};
	for (int i = 0; i < gcPatchInfo; ++i)
		if (gPatchInfo[i].file)
			names.push_back(gPatchInfo[i].file);
	for (const std::string &name : names) {
		/* The name and whether it was there, so that no two patches
		 * give the same stream. */
		sha256_update(&ctx, name.size() + 1,
		              reinterpret_cast<const uint8_t *>(name.c_str()));
		sha256_ctx file;
		sha256_init(&file);
		uint8_t one[SHA256_DIGEST_SIZE] = {};
		if (Digest(&file, WorkPath(name)))
			sha256_digest(&file, sizeof(one), one);
		sha256_update(&ctx, sizeof(one), one);
	}
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	return Hex(out, sizeof(out));
}

std::vector<QELOFISENTRY> CurrentDirectory()
{
	int bytes = 0;
	std::vector<QELOFISENTRY> entries;
	if (QELOMTDGetPartitionInfo(gszDevMtdPartition, nullptr, 0, &bytes) < 0 || bytes <= 0)
		return {};
	entries.resize(static_cast<size_t>(bytes) / sizeof(QELOFISENTRY));
	int count = QELOMTDGetPartitionInfo(gszDevMtdPartition, entries.data(), bytes, &bytes);
	entries.resize(count < 0 ? 0 : static_cast<size_t>(count));
	return entries;
}

bool RecordFlashAfter()
{
	if (g_record.kind.empty())
		return true;
	g_record.after.clear();
	if (g_whole_flash) {
		QELOFISENTRY now[MSYS_PARTITION_COUNT] = {};
		if (UPDTMSysGetPartitionInfo(now) < 0)
			return false;
		for (int i = 0; i < MSYS_PARTITION_COUNT; ++i)
			g_record.after.push_back(
			        {now[i], FileDigest(kMtdPrefix + std::to_string(i))});
	} else {
		for (const QELOFISENTRY &e : CurrentDirectory()) {
			const char *dev = nullptr;
			for (int i = 0; i < gcPatchInfo && !dev; ++i)
				if (NameEquals(gPatchInfo[i].part,
				               std::string(FisName(e.name)).c_str()))
					dev = SzUPDTGetDeviceByName(gPatchInfo[i].part);
			g_record.after.push_back({e, dev ? FileDigest(dev) : ""});
		}
	}
	return WriteUpdateRecord();
}

void BeginRecord()
{
	g_record = UpdateRecord{};
	g_record.patch = PatchDigest();
	g_record.backup = WorkPath(kBackupDir);
	g_record.settings = WorkPath(UPDT_KEPT_SETTINGS_DIR);
	g_record.kept = SzUPDTKeptDigests();
}

const PartState *FindPart(const std::vector<PartState> &parts, std::string_view name)
{
	for (const PartState &p : parts)
		if (NameEquals(p.entry.name, std::string(name).c_str()))
			return &p;
	return nullptr;
}

bool BackupIntact(const std::string &file, std::string_view name)
{
	const PartState *p = FindPart(g_record.before, name);
	if (p && !p->digest.empty() && FileDigest(file) == p->digest)
		return true;
	syslog(LOG_ERR,
	       "%s(%d): the backup [%s] is not what was taken of [%.*s]: the set is not used",
	       kFunc, __LINE__, file.c_str(), static_cast<int>(name.size()), name.data());
	return false;
}

} // namespace updt::flash
