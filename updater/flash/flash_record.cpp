/* The record of the update in progress: which update it is, where its
 * backup set and kept settings lie, and the flash as it was before and as
 * the patch made it. A later run reads it from its fixed place, whatever
 * its own working folder, and decides from it alone whether anything must
 * be put back and from which set. Its text is flash_record_text.cpp's. */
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
#include "qelo/mtd.h"

#include "toolkit/dir_sync.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/trust.h"
#include "updt/keep.h"

namespace updt::flash
{

UpdateRecord &CurrentRecord()
{
	/* Function-local: the program has no static constructors. */
	static UpdateRecord record;
	return record;
}

namespace
{

std::string DigestOf(const slib::UniqueFd &fd)
{
	sha256_ctx ctx;
	sha256_init(&ctx);
	if (!ReadChunks(fd, [&](const uint8_t *bytes, size_t n) { sha256_update(&ctx, n, bytes); }))
		return "";
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	return HexOf(out, sizeof(out));
}

int Unusable(const char *why)
{
	syslog(LOG_ERR, "%s(%d): the record %s of the update in progress is not used: %s",
	       "ReadUpdateRecord", __LINE__, kUpdateRecord, why);
	return -1;
}

} // namespace

int ReadUpdateRecord(UpdateRecord *rec)
{
	slib::UniqueFd fd{slib::SLIBIOpenRegular(kUpdateRecord, O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
	if (!fd && errno != EINVAL)
		return errno == ENOENT ? 0 : Unusable(strerror(errno));
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 ||
	    !slib::SLIBITrusted(st, slib::SLIBIOwners::Self, slib::kSLIBIPrivate))
		return Unusable("it is not a private file of the updater's own");
	std::string text(256 * 1024, '\0');
	ssize_t n = ReadFull(fd.get(), text.data(), text.size());
	if (n < 0 || n == static_cast<ssize_t>(text.size()))
		return Unusable("it cannot be read whole");
	text.resize(static_cast<size_t>(n));
	const char *why = "";
	/* The flash's kind is asked only of a run that meets a record. */
	g_whole_flash = QELOMTDIsMSys() == 1;
	if (!ParseUpdateRecord(text, g_whole_flash, rec, &why))
		return Unusable(why);
	return 1;
}

bool WriteUpdateRecord()
{
	const UpdateRecord &r = CurrentRecord();
	bool ok = (r.backup + r.settings).find('\n') == std::string::npos;
	slib::FileReplace out;
	ok = ok && out.Begin(kUpdateRecord) == 0;
	if (ok) {
		out.SetMode(0600);
		ok = out.Write(RecordText(r)) == 0 && out.Commit() == 0;
	}
	if (!ok)
		syslog(LOG_ERR, "%s(%d): cannot write the record %s: (%d) %s.", __func__, __LINE__,
		       kUpdateRecord, errno, strerror(errno));
	return ok;
}

bool DropUpdateRecord()
{
	if (unlink(kUpdateRecord) != 0 && errno != ENOENT) {
		syslog(LOG_ERR, "%s(%d): cannot remove the record %s: (%d) %s.", __func__, __LINE__,
		       kUpdateRecord, errno, strerror(errno));
		return false;
	}
	CurrentRecord() = UpdateRecord{};
	return slib::SyncParentDir(kUpdateRecord) == 0;
}

std::string FileDigest(const std::string &path)
{
	return DigestOf(slib::UniqueFd{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)});
}

slib::UniqueFd OpenRegular(const std::string &path, bool priv)
{
	slib::UniqueFd fd{
	        open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
	struct stat st;
	if (fd &&
	    (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
	     (priv && !slib::SLIBITrusted(st, slib::SLIBIOwners::Self, slib::kSLIBIPrivate)))) {
		errno = EPERM;
		return slib::UniqueFd{};
	}
	return fd;
}

std::string SetFileDigest(const std::string &path)
{
	return DigestOf(OpenRegular(path, true));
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
		if (ReadChunks(slib::UniqueFd{open(WorkPath(name).c_str(),
		                                   O_RDONLY | O_CLOEXEC | O_NOFOLLOW)},
		               [&](const uint8_t *bytes, size_t n) {
			               sha256_update(&file, n, bytes);
		               }))
			sha256_digest(&file, sizeof(one), one);
		sha256_update(&ctx, sizeof(one), one);
	}
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	return HexOf(out, sizeof(out));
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
	if (CurrentRecord().kind.empty())
		return true;
	CurrentRecord().after.clear();
	if (g_whole_flash) {
		QELOFISENTRY now[MSYS_PARTITION_COUNT] = {};
		if (UPDTMSysGetPartitionInfo(now) < 0)
			return false;
		for (int i = 0; i < MSYS_PARTITION_COUNT; ++i)
			CurrentRecord().after.push_back(
			        {now[i], FileDigest(kMtdPrefix + std::to_string(i))});
	} else {
		for (const QELOFISENTRY &e : CurrentDirectory()) {
			const char *dev = nullptr;
			for (int i = 0; i < gcPatchInfo && !dev; ++i)
				if (NameEquals(gPatchInfo[i].part,
				               std::string(FisName(e.name)).c_str()))
					dev = SzUPDTGetDeviceByName(gPatchInfo[i].part);
			CurrentRecord().after.push_back({e, dev ? FileDigest(dev) : ""});
		}
	}
	return WriteUpdateRecord();
}

void BeginRecord()
{
	CurrentRecord() = UpdateRecord{};
	CurrentRecord().patch = PatchDigest();
	CurrentRecord().backup = WorkPath(kBackupDir);
	CurrentRecord().settings = WorkPath(UPDT_KEPT_SETTINGS_DIR);
	CurrentRecord().kept = SzUPDTKeptDigests();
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
	const PartState *p = FindPart(CurrentRecord().before, name);
	if (p && !p->digest.empty() && SetFileDigest(file) == p->digest)
		return true;
	syslog(LOG_ERR,
	       "%s(%d): the backup [%s] is not what was taken of [%.*s]: the set is not used",
	       __func__, __LINE__, file.c_str(), static_cast<int>(name.size()), name.data());
	return false;
}

} // namespace updt::flash
