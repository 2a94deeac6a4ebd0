/* The record of user renames still to be carried into groups and shares. */
#include "internal/pending_renames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "qelo/user.h"
#include "internal/err_keep.h"
#include "internal/file_sync.h"
#include "internal/holder.h"
#include "internal/log.h"
#include "slib/unicode.h"

namespace qelo
{
namespace
{
constexpr char kSrc[] = "pending_renames";

std::string Text(const SLIBSZHASH *map, int steps)
{
	std::string text = std::to_string(steps) + "\n";
	for (intptr_t i = 0; i < map->nBucket; i++) {
		const SLIBSZHASHBUCKET &b = map->rgBucket[i];
		if (b.szKey)
			text += std::string(b.szKey) + ":" + b.szValue + "\n";
	}
	return text;
}

int Remove()
{
	if (unlink(kPendingRenamesPath) != 0 && errno != ENOENT) {
		QELO_LOG(LOG_ERR, "remove %s failed. errno=%d/%m", kPendingRenamesPath, errno);
		return SLIB_FAIL(ERR_REMOVE_FAILED);
	}
	(void) SyncParentDir(kPendingRenamesPath);
	return 0;
}

/* The whole text to a fresh private sibling, synced, then renamed over
 * the record: a kill leaves the old record or the new one. */
int Write(const std::string &text)
{
	const std::string tmp = std::string(kPendingRenamesPath) + ".tmp";
	slib::FileReplace out;
	if (out.Begin(kPendingRenamesPath, tmp.c_str()) != 0) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", tmp.c_str());
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	out.SetOwner(geteuid(), getegid());
	out.SetMode(0600);
	if (out.Write(text) != 0 || out.Commit() != 0) {
		if (out.Failed() == slib::FileReplace::Step::kRename) {
			QELO_LOG(LOG_ERR, "rename %s failed. errno=%d/%m", tmp.c_str(), errno);
			return SLIB_FAIL(ERR_RENAME_FAILED);
		}
		QELO_LOG(LOG_ERR, "write %s failed. errno=%d/%m", tmp.c_str(), errno);
		return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}

/* 1 with the record's text, 0 without a record, -1. */
int Read(std::string *text)
{
	slib::UniqueFd fd(open(kPendingRenamesPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
	if (!fd && errno == ENOENT)
		return 0;
	struct stat st;
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
	    (st.st_uid != 0 && st.st_uid != geteuid()) || (st.st_mode & 077)) {
		QELO_LOG(LOG_ERR, "%s refused.", kPendingRenamesPath);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	char buf[4096];
	for (ssize_t n; (n = read(fd.get(), buf, sizeof buf)) != 0;) {
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return SLIB_FAIL(ERR_OPEN_FAILED);
		text->append(buf, static_cast<size_t>(n));
	}
	return 1;
}

int Parse(std::string_view text, PSLIBSZHASH *map, int *steps)
{
	size_t end = text.find('\n');
	if (end == std::string_view::npos || end == 0)
		return SLIB_FAIL(ERR_BAD_RECORD);
	*steps = std::atoi(std::string(text.substr(0, end)).c_str()) & kPendingRenameAll;
	text.remove_prefix(end + 1);
	while (!text.empty()) {
		end = text.find('\n');
		size_t colon = text.find(':');
		if (end == std::string_view::npos || colon == 0 || colon >= end - 1)
			return SLIB_FAIL(ERR_BAD_RECORD);
		std::string key(text.substr(0, colon)),
		        name(text.substr(colon + 1, end - colon - 1));
		if (SLIBSzHashSetValue(map, key.c_str(), name.c_str()) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		text.remove_prefix(end + 1);
	}
	return 0;
}

/* The renames the account files really show: the new name stored as
 * written, and the old one gone (or the same key, for a change of letter
 * case). A rename whose account dump never happened is dropped. */
int Filter(const SLIBSZHASH *map, PSLIBSZHASH *done)
{
	UserDbHolder db(QELOUserDBOpen());
	if (!db.p)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	constexpr int kKeySize = 493;
	char key[kKeySize], stored[kKeySize];
	for (intptr_t i = 0; i < map->nBucket; i++) {
		const SLIBSZHASHBUCKET &b = map->rgBucket[i];
		if (!b.szKey)
			continue;
		int n = SLIBUnicodeUTF8StrUpper(b.szValue, key, sizeof key);
		if (n <= 0 || n >= kKeySize)
			continue;
		bool same_key = std::string_view(key) == b.szKey;
		if (!QELOUserDBCheckExists(db.p, key, n, stored, sizeof stored) ||
		    std::string_view(stored) != b.szValue ||
		    (!same_key &&
		     QELOUserDBCheckExists(db.p, b.szKey, static_cast<int>(std::strlen(b.szKey)),
		                           nullptr, 0)))
			continue;
		if (SLIBSzHashSetValue(done, b.szKey, b.szValue) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	return 0;
}

} // namespace

int PendingRenamesSave(const SLIBSZHASH *map, int steps) noexcept
{
	if (steps == 0 || !map || map->nKey == 0)
		return Remove();
	return Write(Text(map, steps));
}

int PendingRenamesLoad(PSLIBSZHASH *ppMap, int *pSteps) noexcept
{
	std::string text;
	int rc = Read(&text);
	if (rc <= 0)
		return rc;
	HashHolder map(SLIBSzHashAlloc(512));
	if (!map.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (Parse(text, &map.p, pSteps) != 0) {
		QELO_LOG(LOG_ERR, "%s is malformed.", kPendingRenamesPath);
		return -1;
	}
	*ppMap = map.p;
	map.p = nullptr;
	return 1;
}

int PendingRenamesCarry(const SLIBSZHASH *map, int steps) noexcept
{
	if (steps == 0)
		return PendingRenamesSave(map, 0);
	int left = steps;
	ErrRecord failure;
	bool failed = false;
	auto step = [&](int bit, int (*carry)(const SLIBSZHASH *), const char *what) {
		if (!(left & bit))
			return;
		if (carry(map) != 0) {
			QELO_LOG(LOG_ERR, "%s failed. qeloerr=0x%04X", what, SLIBErrGet());
			if (!failed)
				failure = ErrRecord();
			failed = true;
			return;
		}
		left &= ~bit;
		if (PendingRenamesSave(map, left) != 0 && !failed) {
			failure = ErrRecord();
			failed = true;
		}
	};
	step(kPendingRenameShares, QELOUserModifySmbConf, "QELOUserModifySmbConf");
	step(kPendingRenameGroups, QELOUserModifyGroup, "QELOUserModifyGroup");
	if (!failed)
		return 0;
	failure.Restore();
	return -1;
}

int PendingRenamesReplay() noexcept
{
	HashHolder map;
	int steps = 0;
	int rc = PendingRenamesLoad(&map.p, &steps);
	if (rc <= 0)
		return rc;
	HashHolder done(SLIBSzHashAlloc(512));
	if (!done.p)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (Filter(map.p, &done.p) != 0)
		return -1;
	return PendingRenamesCarry(done.p, done.p->nKey > 0 ? steps : 0);
}

} // namespace qelo
