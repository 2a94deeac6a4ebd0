/* A group line into a record. */
#include "qelo/group.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "group_db_unpack";

std::vector<std::string> Split(std::string_view text, char sep)
{
	std::vector<std::string> out;
	for (;;) {
		size_t at = text.find(sep);
		out.emplace_back(text.substr(0, at));
		if (at == std::string_view::npos)
			return out;
		text.remove_prefix(at + 1);
	}
}

} // namespace

int QELOGroupDBUnpack(const char *szLine, PQELOGROUP *ppGroup) noexcept
{
	if (!szLine || !ppGroup)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::vector<std::string> fields = Split(szLine, ':');
	if (fields.size() != 4)
		return SLIB_FAIL(ERR_BAD_RECORD);
	if (fields[0].empty())
		return SLIB_FAIL(ERR_GROUP_RECORD);
	std::vector<std::string> members = Split(fields[3], ',');
	std::vector<const char *> array;
	for (const std::string &m : members)
		array.push_back(m.c_str());
	array.push_back(nullptr);
	if (QELOGroupAlloc2(ppGroup, fields[0].c_str(), std::atoi(fields[2].c_str()),
	                    array.data()) != 0) {
		QELO_LOG(LOG_ERR, "QELOGroupAlloc2 failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}
