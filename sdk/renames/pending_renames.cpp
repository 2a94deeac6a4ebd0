/* The record of renames still to be carried: writing, reading, and the
 * question the cleaning of user lists asks of it. */
#include "renames/pending_renames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/dir_sync.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "toolkit/single_file.h"
#include "toolkit/trust.h"

namespace qelo
{
namespace
{
constexpr char kSrc[] = "pending_renames";

/* No set of renames comes near this: one line for each account the user
 * ids handed out can name, twice over (a cycle's link through a spare
 * name), plus the system's, each with two of the longest names (64
 * characters of at most 4 bytes, and '@') and an id. A larger record is
 * damage, and reading it for every list cleaned would hold the account
 * locks for minutes. */
constexpr size_t kLineMax = 2 * (1 + 64 * 4) + 1 + 11 + 2;
constexpr size_t kMaxBytes = 2 * 4096 * kLineMax;

std::string Text(const PendingRenames &r)
{
	std::string text = std::to_string(r.steps) + "\n";
	for (size_t p = 0; p < r.phases.size(); p++) {
		if (p > 0)
			text += "-\n";
		for (const PendingRename &e : r.phases[p])
			text += e.old_name + ":" + e.new_name + ":" + std::to_string(e.id) + "\n";
	}
	return text;
}

int Remove()
{
	if (unlink(kPendingRenamesPath) != 0 && errno != ENOENT) {
		QELO_LOG(LOG_ERR, "remove %s failed. errno=%d/%m", kPendingRenamesPath, errno);
		return SLIB_FAIL(ERR_REMOVE_FAILED);
	}
	(void) slib::SyncParentDir(kPendingRenamesPath);
	return 0;
}

/* The whole text to a fresh private sibling, synced, then renamed over
 * the record: a kill leaves the old record or the new one. */
int Write(const std::string &text)
{
	const std::string tmp = std::string(QELOI_PASSWD_RENAMES_TMP);
	slib::FileReplace out;
	if (out.Begin(kPendingRenamesPath, tmp.c_str()) != 0) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", tmp.c_str());
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	out.SetOwner(geteuid(), getegid());
	out.SetMode(0600);
	if (out.Write(text) != 0 || out.Commit() != 0) {
		int code = slib::SLIBIReplaceErr(out);
		QELO_LOG(LOG_ERR, "%s %s failed. errno=%d/%m",
		         code == ERR_RENAME_FAILED ? "rename" : "write", tmp.c_str(), errno);
		return SLIB_FAIL(code);
	}
	return 0;
}

/* What tells one record file from the one that replaced it. */
struct Identity {
	dev_t dev;
	ino_t ino;
	off_t size;
	struct timespec mtime, ctime;
	bool operator==(const Identity &o) const
	{
		return dev == o.dev && ino == o.ino && size == o.size &&
		       mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
		       ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
	}
};

Identity IdentityOf(const struct stat &st)
{
	return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

/* 1 with the record's text (and its identity), 0 without a record, -1. */
int Read(std::string *text, Identity *id)
{
	slib::UniqueFd fd(slib::SLIBIOpenRegular(kPendingRenamesPath, O_RDONLY | O_NOFOLLOW));
	if (!fd && errno == ENOENT)
		return 0;
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
	    !slib::SLIBITrusted(st, slib::SLIBIOwners::SelfOrRoot, slib::kSLIBIPrivate)) {
		QELO_LOG(LOG_ERR, "%s refused.", kPendingRenamesPath);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (static_cast<size_t>(st.st_size) > kMaxBytes) {
		QELO_LOG(LOG_ERR, "%s refused: %lld bytes.", kPendingRenamesPath,
		         static_cast<long long>(st.st_size));
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	*id = IdentityOf(st);
	char buf[4096];
	for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) != 0;) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return SLIB_FAIL(ERR_OPEN_FAILED);
		text->append(buf, static_cast<size_t>(n));
		if (text->size() > kMaxBytes)
			return SLIB_FAIL(ERR_BAD_RECORD);
	}
	return 1;
}

/* "Old:New:id", or "OLDKEY:New" as records without ids have it. */
bool ParseLine(std::string_view line, PendingRename *e)
{
	size_t first = line.find(':'), last = line.rfind(':');
	if (first == 0 || first == std::string_view::npos || first + 1 >= line.size())
		return false;
	e->id = kPendingNoId;
	if (last != first) {
		std::string id(line.substr(last + 1));
		char *end = nullptr;
		long v = std::strtol(id.c_str(), &end, 10);
		if (id.empty() || *end || v < INT_MIN || v > INT_MAX || last == first + 1)
			return false;
		e->id = static_cast<int>(v);
		line = line.substr(0, last);
	}
	e->old_name = line.substr(0, first);
	e->new_name = line.substr(first + 1);
	return (e->old_name[0] == '@') == (e->new_name[0] == '@');
}

int Parse(std::string_view text, PendingRenames *r)
{
	size_t end = text.find('\n');
	if (end == std::string_view::npos || end == 0)
		return SLIB_FAIL(ERR_BAD_RECORD);
	r->steps = std::atoi(std::string(text.substr(0, end)).c_str()) & kPendingRenameAll;
	text.remove_prefix(end + 1);
	r->phases.assign(1, {});
	while (!text.empty()) {
		end = text.find('\n');
		if (end == std::string_view::npos)
			return SLIB_FAIL(ERR_BAD_RECORD);
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end + 1);
		if (line == "-") {
			if (r->phases.back().empty())
				return SLIB_FAIL(ERR_BAD_RECORD);
			r->phases.emplace_back();
			continue;
		}
		PendingRename e;
		if (!ParseLine(line, &e))
			return SLIB_FAIL(ERR_BAD_RECORD);
		r->phases.back().push_back(std::move(e));
	}
	if (r->phases.back().empty())
		r->phases.pop_back();
	return 0;
}

int LoadText(PendingRenames *r, Identity *id)
{
	std::string text;
	int rc = Read(&text, id);
	if (rc <= 0)
		return rc;
	PendingRenames parsed;
	if (Parse(text, &parsed) != 0) {
		QELO_LOG(LOG_ERR, "%s is malformed.", kPendingRenamesPath);
		return -1;
	}
	*r = std::move(parsed);
	return 1;
}

/* The old names of the record last read, upper-cased, for the cleaning of
 * user lists; kept while the record file is the same one. */
pthread_mutex_t g_keys_lock = PTHREAD_MUTEX_INITIALIZER;
constinit PSLIBSZHASH g_keys = nullptr;
constinit Identity g_keys_id{};

/* Under g_keys_lock: g_keys for the record now in place (NULL without
 * one, or when it cannot be read). */
void RefreshKeys()
{
	struct stat st;
	if (stat(kPendingRenamesPath, &st) == 0 && g_keys && IdentityOf(st) == g_keys_id)
		return;
	SLIBSzHashFree(g_keys);
	g_keys = nullptr;
	PendingRenames r;
	Identity id{};
	if (LoadText(&r, &id) != 1)
		return;
	HashHolder keys(SLIBSzHashAlloc(512));
	if (!keys.p)
		return;
	for (const auto &phase : r.phases) {
		for (const PendingRename &e : phase) {
			if (SLIBSzHashSetValue(&keys.p, PendingRenameKey(e.old_name).c_str(), "1") <
			    0)
				return;
		}
	}
	g_keys = keys.p;
	keys.p = nullptr;
	g_keys_id = id;
}

} // namespace

int PendingRenamesSave(const PendingRenames &renames) noexcept
{
	if (renames.phases.empty() || renames.steps == 0)
		return Remove();
	std::string text = Text(renames);
	if (text.size() > kMaxBytes) {
		QELO_LOG(LOG_ERR, "%zu bytes of renames refused.", text.size());
		return SLIB_FAIL(ERR_BAD_RECORD);
	}
	return Write(text);
}

int PendingRenamesLoad(PendingRenames *pRenames) noexcept
{
	Identity id{};
	return LoadText(pRenames, &id);
}

bool PendingRenamesHolds(const char *szUpperKey) noexcept
{
	pthread_mutex_lock(&g_keys_lock);
	RefreshKeys();
	bool held = g_keys && SzSLIBSzHashGetValue(g_keys, szUpperKey);
	pthread_mutex_unlock(&g_keys_lock);
	return held;
}

} // namespace qelo
