#include "user_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/internal/fail.h"
#include "core/internal/raii.h"
#include "qelo/wins.h"
#include "sdk/internal/log.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "user_db_build";

constexpr qelo::CacheTree kTrees[] = {
        {".name.0966", 0, 0644, QELO_USER_PASSWD},   {".misc.0966", 0, 0644, QELO_USER_MISC},
        {".shadow.0966", 0, 0600, QELO_USER_SHADOW}, {".smb.0966", 0, 0600, QELO_USER_SMBPASSWD},
        {".uid.0966", 1, 0644, QELO_USER_PASSWD},
};
enum { kName, kMisc, kShadow, kSmb, kUid };

/* Reads lines of any length; the line feed is cut. */
class LineReader
{
public:
	explicit LineReader(FILE *fp) : fp_(fp) {}
	~LineReader() { std::free(buf_); }
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;

	bool Next(std::string_view *line)
	{
		ssize_t n = getline(&buf_, &cap_, fp_);
		if (n < 0)
			return false;
		if (n > 0 && buf_[n - 1] == '\n')
			buf_[--n] = '\0';
		*line = std::string_view(buf_, static_cast<size_t>(n));
		return true;
	}
	/* After Next gave false: true when that was a read error. */
	bool Failed() const { return std::ferror(fp_) != 0; }

private:
	FILE *fp_;
	char *buf_ = nullptr;
	size_t cap_ = 0;
};

slib::StdioFile OpenText(const char *path)
{
	return slib::StdioFile(std::fopen(path, "re"));
}

/* Upper-cases the name part of a line into key. */
int UpperName(std::string_view name, char *key)
{
	std::string copy(name);
	return qelo::USERIUpperKey(copy.c_str(), key);
}

int PasswdBuild(PQELOBDB name_tree, PQELOBDB uid_tree)
{
	if (!name_tree || !uid_tree)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp = OpenText(QELO_USER_PASSWD);
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	LineReader reader(fp.get());
	std::string_view line;
	char key[qelo::kUserKeySize];
	while (reader.Next(&line)) {
		if (line.empty() || line[0] == '#')
			continue;
		size_t c1 = line.find(':');
		if (c1 == std::string_view::npos)
			continue;
		size_t c2 = line.find(':', c1 + 1);
		size_t c3 = c2 == std::string_view::npos ? c2 : line.find(':', c2 + 1);
		if (c3 == std::string_view::npos)
			continue;
		std::string uid_text(line.substr(c2 + 1, c3 - c2 - 1));
		int uid = std::atoi(uid_text.c_str());
		if (uid == 0 && uid_text[0] != '0')
			return SLIB_FAIL(ERR_BAD_RECORD);
		if (UpperName(line.substr(0, c1), key) < 0)
			return -1;
		char uid_key[16];
		std::snprintf(uid_key, sizeof uid_key, "%06d", uid);
		if (qelo::USERISetLine(name_tree, key, line) != 0 ||
		    QELOBDbSet(uid_tree, uid_key, std::strlen(uid_key) + 1, key,
		               std::strlen(key) + 1) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbSet() failed! qeloerr=0x%04X", SLIBErrGet());
			return -1;
		}
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "feof failed. errno=%d/%m", errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

/* The highest "%06d" key of the uid tree. */
int HighestUid(PQELOBDB uid_tree, int *uid)
{
	if (QELOBDbCursorSetType(uid_tree, BDB_CURSOR_LAST) != 0)
		return SLIB_FAIL(ERR_SYSTEM);
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = QELOBDbCursorGet(uid_tree, 1, &key, &cb_key, &data, &cb_data);
	if (rc == 0)
		*uid = std::atoi(std::string(static_cast<char *>(key), cb_key).c_str());
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc == 0 ? 0 : SLIB_FAIL(ERR_DB_GET_FAILED);
}

int NextUidBuild(PQELOBDB uid_tree)
{
	slib::StdioFile fp = OpenText(QELO_USER_MISC);
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	std::string marker = std::string("#$") + qelo::kUserUidIndexName + "$";
	LineReader reader(fp.get());
	std::string_view line;
	int n = -1;
	while (reader.Next(&line)) {
		size_t hash = line.find('#');
		if (hash == std::string_view::npos || line.substr(hash, marker.size()) != marker)
			continue;
		std::string rest(line.substr(hash + marker.size()));
		char *end = nullptr;
		n = static_cast<int>(std::strtol(rest.c_str(), &end, 10));
		if (*end == '$')
			break;
	}
	if (n < QELO_USER_UID_MIN || n > QELO_USER_UID_MAX) {
		if (HighestUid(uid_tree, &n) != 0)
			return -1;
	}
	if (qelo::USERICurrentUidSet(uid_tree, n) != 0)
		return SLIB_FAIL(ERR_DB_PUT_FAILED);
	return 0;
}

int DomainBuild(PQELOBDB name_tree)
{
	char domain[64];
	int is_domain = 0, samba_on = 0;
	if (QELOWinsQueryDomain(domain, sizeof domain, &is_domain, &samba_on) != 0 || !samba_on ||
	    !is_domain)
		return 0;
	slib::StdioFile fp = OpenText(QELO_USER_DOMAIN_LIST);
	if (!fp) {
		QELO_LOG(LOG_ERR, "fopen(%s) failed. errno=%s", QELO_USER_DOMAIN_LIST,
		         std::strerror(errno));
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	LineReader reader(fp.get());
	std::string_view line;
	int count = 0;
	char key[984];
	std::string name;
	while (reader.Next(&line)) {
		size_t colon = line.rfind(':');
		if (colon == std::string_view::npos)
			continue;
		count++;
		name.assign(line.substr(0, colon));
		if (SLIBUnicodeUTF8StrUpper(name.c_str(), key, sizeof key) < 0 || !key[0]) {
			QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed [%s]", name.c_str());
			return -1;
		}
		std::string value = name + ":x:-1:-1:::";
		if (qelo::USERISetLine(name_tree, key, value) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbSet() failed! qeloerr=0x%04X", SLIBErrGet());
			return -1;
		}
	}
	if (count == 0)
		QELO_LOG(LOG_ERR, "domain user build nothing");
	(void) QELOBDbDomainExpireTimeSet(name_tree);
	return 0;
}

/* One tree from a file of "name:..." lines; a later line of a name wins. */
int GetLineBuild(PQELOBDB tree, const char *path)
{
	if (!tree)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	slib::StdioFile fp = OpenText(path);
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	LineReader reader(fp.get());
	std::string_view line;
	char key[qelo::kUserKeySize];
	for (int number = 1; reader.Next(&line); number++) {
		if (!line.empty() && line[0] == '#')
			continue;
		size_t colon = line.find(':');
		if (colon == std::string_view::npos) {
			/* The line itself is not shown: it may hold a password hash. */
			QELO_LOG(LOG_ERR, "%s format error, line %d", path, number);
			continue;
		}
		if (UpperName(line.substr(0, colon), key) < 0)
			return -1;
		if (qelo::USERISetLine(tree, key, line) != 0)
			return -1;
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

int BuildFromArray(PQELOBDB *trees)
{
	return qelo::USERIBuildTrees(trees);
}

} // namespace

namespace qelo
{

const CacheKind kUserCache = {
        QELO_USER_DB_PREFIX,
        QELO_USER_DB_TMP_PREFIX,
        "/tmp/.db.user.lock",
        kTrees,
        5,
        BuildFromArray,
        "user_db_cache",
        "User",
};

int USERIBuildTrees(PQELOBDB *trees) noexcept
{
	if (PasswdBuild(trees[kName], trees[kUid]) != 0) {
		QELO_LOG(LOG_ERR, "UserDBPasswdBuild() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (NextUidBuild(trees[kUid]) != 0) {
		QELO_LOG(LOG_ERR, "UserDBNextUidBuild() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (DomainBuild(trees[kName]) != 0) {
		int code = SLIBErrGet();
		QELO_LOG(LOG_ERR, "UserDBDomainBuild() failed! qeloerr=0x%04X", code);
		/* The appliance's event tool reports it; the build goes on. */
		if (std::system("/usr/qelo/bin/qelologset1 sys err 0x1180050A") != 0)
			QELO_LOG(LOG_ERR, "event command failed");
	}
	const struct {
		int tree;
		const char *path;
	} files[] = {
	        {kShadow, QELO_USER_SHADOW}, {kMisc, QELO_USER_MISC}, {kSmb, QELO_USER_SMBPASSWD}};
	for (const auto &f : files) {
		if (GetLineBuild(trees[f.tree], f.path) != 0) {
			QELO_LOG(LOG_ERR, "UserDBGetLineBuild() failed! qeloerr=0x%04X",
			         SLIBErrGet());
			return -1;
		}
	}
	return 0;
}

int USERIUpperKey(const char *szName, char *szKey) noexcept
{
	int n = SLIBUnicodeUTF8StrUpper(szName, szKey, kUserKeySize);
	if (n < 0)
		return -1;
	if (n >= kUserKeySize)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	return n;
}

int USERISplit(std::string_view line, std::string_view *fields, int max) noexcept
{
	int n = 0;
	for (;;) {
		size_t colon = line.find(':');
		if (n < max)
			fields[n] = line.substr(0, colon);
		n++;
		if (colon == std::string_view::npos)
			return n;
		line.remove_prefix(colon + 1);
	}
}

int USERIUnpackSplit(const char *szLine, void *const *ppBuf, const uint32_t *pcbBuf,
                     std::string_view *fields, int count, const char *szSrc) noexcept
{
	int code = 0;
	if (!szLine || !ppBuf || !pcbBuf || (*ppBuf && *pcbBuf == 0))
		code = ERR_BAD_PARAMETER;
	else if (USERISplit(szLine, fields, count) != count)
		code = ERR_BAD_RECORD;
	else if (fields[0].empty())
		code = ERR_USER_RECORD;
	if (code)
		SLIBErrSet(code, szSrc, __LINE__);
	return code ? -1 : 0;
}

int USERIUnpackGrow(void **ppBuf, uint32_t *pcbBuf, size_t need) noexcept
{
	if (QELOCheckAndRealloc(ppBuf, pcbBuf, static_cast<uint32_t>(need)) != 0) {
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	std::memset(*ppBuf, 0, *pcbBuf);
	return 0;
}

int USERICurrentUidGet(PQELOBDB pUid, int *pUidOut) noexcept
{
	void *data = nullptr;
	uint32_t cb = 0;
	if (QELOBDbGet(pUid, kUserCurrentUidKey, std::strlen(kUserCurrentUidKey), &data, &cb) != 0)
		return -1;
	const auto *p = static_cast<const unsigned char *>(data);
	bool ok = cb == 4;
	if (ok)
		*pUidOut = static_cast<int>(uint32_t(p[0]) | uint32_t(p[1]) << 8 |
		                            uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
	QELOBDbBufFree(data);
	return ok ? 0 : SLIB_FAIL(ERR_BAD_RECORD);
}

int USERICurrentUidSet(PQELOBDB pUid, int uid) noexcept
{
	auto v = static_cast<uint32_t>(uid);
	unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
	                       static_cast<unsigned char>(v >> 16),
	                       static_cast<unsigned char>(v >> 24)};
	return QELOBDbSet(pUid, kUserCurrentUidKey, std::strlen(kUserCurrentUidKey), le, 4);
}

int USERIGetLine(PQELOBDB pTree, const char *szKey, std::string *line) noexcept
{
	void *data = nullptr;
	uint32_t cb = 0;
	if (QELOBDbGet(pTree, szKey, std::strlen(szKey) + 1, &data, &cb) != 0)
		return -1;
	const char *p = static_cast<const char *>(data);
	/* The stored value ends with its NUL; a value without one is taken whole. */
	line->assign(p, ::strnlen(p, cb));
	QELOBDbBufFree(data);
	return 0;
}

int USERISetLine(PQELOBDB pTree, const char *szKey, std::string_view text) noexcept
{
	std::string value(text);
	return QELOBDbSet(pTree, szKey, std::strlen(szKey) + 1, value.c_str(), value.size() + 1);
}

int USERIDeleteUidRecord(PQELOBDB pUid, int uid, const char *szKey) noexcept
{
	char uid_key[16];
	std::snprintf(uid_key, sizeof uid_key, "%06d", uid);
	const uint32_t cb_uid_key = std::strlen(uid_key) + 1;
	/* The tree allows duplicates: collect the id's records, delete them
	 * all, and put back those of other users. */
	std::vector<std::string> others;
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = cb_uid_key, cb_data = 0;
	key = std::malloc(cb_uid_key);
	if (!key)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	std::memcpy(key, uid_key, cb_uid_key);
	bool found = false, failed = QELOBDbCursorSetType(pUid, BDB_CURSOR_SET) != 0;
	while (!failed) {
		if (QELOBDbCursorGet(pUid, 0, &key, &cb_key, &data, &cb_data) != 0) {
			failed = SLIBErrGet() != ERR_END_OF_DATA;
			break;
		}
		if (cb_key != cb_uid_key || std::memcmp(key, uid_key, cb_uid_key) != 0)
			break;
		found = true;
		const char *value = static_cast<char *>(data);
		std::string text(value, ::strnlen(value, cb_data));
		if (text != szKey)
			others.push_back(text);
		failed = QELOBDbCursorSetType(pUid, BDB_CURSOR_NEXT) != 0;
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	if (failed)
		return -1;
	if (!found)
		return 0;
	if (QELOBDbDelete(pUid, uid_key, cb_uid_key) != 0 && SLIBErrGet() != ERR_NOT_FOUND)
		return -1;
	for (const std::string &other : others) {
		if (QELOBDbSet(pUid, uid_key, cb_uid_key, other.c_str(), other.size() + 1) != 0)
			return -1;
	}
	return 0;
}

bool USERIHasLineBreak(const char *sz) noexcept
{
	return sz && std::strpbrk(sz, "\r\n") != nullptr;
}

} // namespace qelo
