/* Record helpers the user, group and share stores share: texts and words
 * under bookkeeping keys, the highest id, one record of a duplicated key,
 * free ids, the index line and the domain lists. */
#include "store/tree_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/byte_order.h"
#include "toolkit/raii.h"
#include "qelo/wins.h"
#include "toolkit/line_reader.h"
#include "internal/log.h"
#include "slib/err.h"
#include "slib/unicode.h"
#include "toolkit/single_file.h"

namespace
{
constexpr char kSrc[] = "tree_records";
} // namespace

namespace qelo
{

int CacheTextGet(PQELOBDB tree, const char *szKey, std::string *text) noexcept
{
	void *data = nullptr;
	uint32_t cb = 0;
	if (QELOBDbGet(tree, szKey, std::strlen(szKey) + 1, &data, &cb) != 0)
		return -1;
	const char *p = static_cast<const char *>(data);
	/* Stored with its NUL; a value without one is taken whole. */
	text->assign(p, ::strnlen(p, cb));
	QELOBDbBufFree(data);
	return 0;
}

int CacheTextSet(PQELOBDB tree, const char *szKey, std::string_view text) noexcept
{
	std::string value(text);
	return QELOBDbSet(tree, szKey, std::strlen(szKey) + 1, value.c_str(), value.size() + 1);
}

int CacheWordGet(PQELOBDB tree, const char *szKey, int *value) noexcept
{
	void *data = nullptr;
	uint32_t cb = 0;
	if (QELOBDbGet(tree, szKey, std::strlen(szKey), &data, &cb) != 0)
		return -1;
	const auto *p = static_cast<const unsigned char *>(data);
	bool ok = cb == 4;
	if (ok)
		*value = static_cast<int>(slib::LoadLE32(p));
	QELOBDbBufFree(data);
	if (!ok)
		SLIBErrSet(ERR_BAD_RECORD, kSrc, __LINE__);
	return ok ? 0 : -1;
}

int CacheWordSet(PQELOBDB tree, const char *szKey, int value) noexcept
{
	auto v = static_cast<uint32_t>(value);
	unsigned char le[4];
	slib::StoreLE32(le, v);
	return QELOBDbSet(tree, szKey, std::strlen(szKey), le, 4);
}

int CacheWalk(PQELOBDB tree, int (*fn)(void *ctx, const char *key, const char *text),
              void *ctx) noexcept
{
	if (QELOBDbCursorSetType(tree, BDB_CURSOR_FIRST) != 0)
		return -1;
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	std::string k, v;
	int rc = 0;
	for (bool first = true;; first = false) {
		if (QELOBDbCursorGet(tree, 1, &key, &cb_key, &data, &cb_data) != 0) {
			rc = SLIBErrGet() == ERR_END_OF_DATA ? 0 : -1;
			break;
		}
		if (first && QELOBDbCursorSetType(tree, BDB_CURSOR_NEXT) != 0) {
			rc = -1;
			break;
		}
		k.assign(static_cast<char *>(key), ::strnlen(static_cast<char *>(key), cb_key));
		v.assign(static_cast<char *>(data), ::strnlen(static_cast<char *>(data), cb_data));
		if (fn(ctx, k.c_str(), v.c_str()) != 0) {
			rc = -2;
			break;
		}
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return rc;
}

int CacheHighestKey(PQELOBDB tree, int *value) noexcept
{
	if (QELOBDbCursorSetType(tree, BDB_CURSOR_LAST) != 0) {
		SLIBErrSet(ERR_SYSTEM, kSrc, __LINE__);
		return -1;
	}
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	int rc = QELOBDbCursorGet(tree, 1, &key, &cb_key, &data, &cb_data);
	if (rc == 0)
		*value = std::atoi(std::string(static_cast<char *>(key), cb_key).c_str());
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	if (rc != 0)
		SLIBErrSet(ERR_DB_GET_FAILED, kSrc, __LINE__);
	return rc;
}

int CacheIndexBuild(PQELOBDB tree, const char *szPath, const char *szName, const char *szKey,
                    int min, int max, bool fLastSeen) noexcept
{
	slib::StdioFile fp(slib::SLIBIFopenRegular(szPath));
	if (!fp) {
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		return -1;
	}
	std::string marker = std::string("#$") + szName + "$";
	slib::LineReader reader(fp.get());
	std::string_view line;
	int n = -1;
	while (reader.Next(&line)) {
		size_t hash = line.find('#');
		if (hash == std::string_view::npos || line.substr(hash, marker.size()) != marker)
			continue;
		std::string rest(line.substr(hash + marker.size()));
		char *end = nullptr;
		long v = std::strtol(rest.c_str(), &end, 10);
		if (fLastSeen || *end == '$')
			n = static_cast<int>(v);
		if (*end == '$')
			break;
	}
	/* A counter from part of the file could hand out an id in use. */
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "read of [%s] failed. errno=%d/%m", szPath, errno);
		SLIBErrSet(ERR_READ_FAILED, kSrc, __LINE__);
		return -1;
	}
	if ((n < min || n > max) && CacheHighestKey(tree, &n) != 0)
		return -1;
	if (CacheWordSet(tree, szKey, n) != 0) {
		SLIBErrSet(ERR_DB_PUT_FAILED, kSrc, __LINE__);
		return -1;
	}
	return 0;
}

int CacheDeleteRecord(PQELOBDB tree, const char *szKey, const char *szValue) noexcept
{
	const uint32_t cb_want = static_cast<uint32_t>(std::strlen(szKey) + 1);
	/* Collect the key's records, delete them all, put back the others. */
	std::vector<std::string> others;
	void *key = std::malloc(cb_want), *data = nullptr;
	uint32_t cb_key = cb_want, cb_data = 0;
	if (!key) {
		SLIBErrSet(ERR_OUT_OF_MEMORY, kSrc, __LINE__);
		return -1;
	}
	std::memcpy(key, szKey, cb_want);
	bool found = false, failed = QELOBDbCursorSetType(tree, BDB_CURSOR_SET) != 0;
	while (!failed) {
		if (QELOBDbCursorGet(tree, 0, &key, &cb_key, &data, &cb_data) != 0) {
			failed = SLIBErrGet() != ERR_END_OF_DATA;
			break;
		}
		if (cb_key != cb_want || std::memcmp(key, szKey, cb_want) != 0)
			break;
		found = true;
		const char *value = static_cast<char *>(data);
		std::string text(value, ::strnlen(value, cb_data));
		if (text != szValue)
			others.push_back(text);
		failed = QELOBDbCursorSetType(tree, BDB_CURSOR_NEXT) != 0;
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	if (failed)
		return -1;
	if (!found)
		return 0;
	if (QELOBDbDelete(tree, szKey, cb_want) != 0 && SLIBErrGet() != ERR_NOT_FOUND)
		return -1;
	for (const std::string &other : others) {
		if (CacheTextSet(tree, szKey, other) != 0)
			return -1;
	}
	return 0;
}

int CacheFreeId(PQELOBDB tree, int first, int min, int max, int codeFull) noexcept
{
	void *data = nullptr;
	uint32_t cb = 0;
	int id = first;
	do {
		char key[32];
		std::snprintf(key, sizeof key, "%06d", id);
		if (QELOBDbGet(tree, key, std::strlen(key) + 1, &data, &cb) != 0) {
			QELOBDbBufFree(data);
			return SLIBErrGet() == ERR_NOT_FOUND ? id : -1;
		}
		id = id >= max ? min : id + 1;
	} while (id != first);
	QELOBDbBufFree(data);
	SLIBErrSet(codeFull, kSrc, __LINE__);
	return -1;
}

int CacheDomainLoad(PQELOBDB tree, const char *szPath, const char *szTail, int keySize,
                    const char *szWhat) noexcept
{
	char domain[64];
	int is_domain = 0, samba_on = 0;
	if (QELOWinsQueryDomain(domain, sizeof domain, &is_domain, &samba_on) != 0 || !samba_on ||
	    !is_domain)
		return 0;
	slib::StdioFile fp(slib::SLIBIFopenRegular(szPath));
	if (!fp) {
		QELO_LOG(LOG_ERR, "fopen(%s) failed. errno=%s", szPath, std::strerror(errno));
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		return -1;
	}
	slib::LineReader reader(fp.get());
	std::string_view line;
	int count = 0;
	std::vector<char> key(static_cast<size_t>(keySize));
	std::string name;
	while (reader.Next(&line)) {
		size_t colon = line.rfind(':');
		if (colon == std::string_view::npos)
			continue;
		count++;
		name.assign(line.substr(0, colon));
		int n = SLIBUnicodeUTF8StrUpper(name.c_str(), key.data(), keySize);
		if (n <= 0 || n >= keySize) {
			QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed [%s]", name.c_str());
			if (n >= 0)
				SLIBErrSet(ERR_BUFFER_TOO_SMALL, kSrc, __LINE__);
			return -1;
		}
		if (CacheTextSet(tree, key.data(), name + szTail) != 0) {
			QELO_LOG(LOG_ERR, "QELOBDbSet() failed! qeloerr=0x%04X", SLIBErrGet());
			return -1;
		}
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "read of [%s] failed. errno=%d/%m", szPath, errno);
		SLIBErrSet(ERR_READ_FAILED, kSrc, __LINE__);
		return -1;
	}
	if (count == 0)
		QELO_LOG(LOG_ERR, "domain %s build nothing", szWhat);
	(void) QELOBDbDomainExpireTimeSet(tree);
	return 0;
}

} // namespace qelo
