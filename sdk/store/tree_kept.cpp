/* What a dump must keep of the text files it replaces (the rules are in
 * tree_cache.h). */
#include "store/tree_cache.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <string_view>

#include "slibi/fail.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "toolkit/single_file.h"
#include "internal/log.h"
#include "slib/err.h"

namespace qelo
{
namespace
{
constexpr char kSrc[] = "tree_kept";
using Removed = std::set<std::string>;
} // namespace

int CacheFileNames(const char *szPath, int minColons,
                   std::unordered_set<std::string> *names) noexcept
{
	slib::StdioFile fp(slib::SLIBIFopenRegular(szPath));
	if (!fp) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]", szPath);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	slib::LineReader reader(fp.get());
	std::string_view line;
	while (reader.Next(&line)) {
		if (line.empty() || line[0] == '#')
			continue;
		int colons = 0;
		for (size_t at = line.find(':'); at != std::string_view::npos && colons < minColons;
		     at = line.find(':', at + 1))
			colons++;
		std::string_view name = line.substr(0, line.find(':'));
		if (colons >= minColons && !name.empty() &&
		    name.find('\\') == std::string_view::npos)
			names->emplace(name);
	}
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "read of [%s] failed. errno=%d/%m", szPath, errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return 0;
}

bool CacheKept(const std::string &name, const CacheWritten &written, const void *pRemoved,
               int (*upper)(const char *szName, char *szKey)) noexcept
{
	if (written.names.count(name))
		return true;
	char key[512];
	if (upper(name.c_str(), key) < 0)
		return false;
	const auto *removed = static_cast<const Removed *>(pRemoved);
	return written.keys.count(key) || (removed && removed->count(key));
}

void CacheWritten::Note(std::string_view line, const std::string &key)
{
	names.emplace(line.substr(0, line.find(':')));
	keys.emplace(key);
}

void CacheRemovedSet(void **ppRemoved, const char *szKey, bool fRemoved) noexcept
{
	auto *removed = static_cast<Removed *>(*ppRemoved);
	if (!fRemoved) {
		if (removed)
			removed->erase(szKey);
		return;
	}
	if (!removed)
		*ppRemoved = removed = new Removed;
	removed->emplace(szKey);
}

void CacheRemovedFree(void **ppRemoved) noexcept
{
	delete static_cast<Removed *>(*ppRemoved);
	*ppRemoved = nullptr;
}

} // namespace qelo
