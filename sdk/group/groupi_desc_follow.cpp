/* A group's description kept under its name when a rename is cut short
 * between the two files of the group dump. */
#include "group_internal.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "internal/log.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "groupi_desc_follow";

bool SameName(std::string_view a, const std::string &b)
{
	return SLIBUnicodeUTF8StrCaseCmp(std::string(a).c_str(), b.c_str()) == 0;
}

/* The lines of a file (none for a missing one): 0, or -1. */
int ReadLines(const char *path, std::vector<std::string> *lines)
{
	slib::StdioFile fp(slib::SLIBIFopenRegular(path));
	if (!fp && errno == ENOENT)
		return 0;
	if (!fp) {
		QELO_LOG(LOG_ERR, "fail to open file[%s]. errno=%d/%m", path, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	slib::LineReader reader(fp.get());
	std::string_view line;
	while (reader.Next(&line))
		lines->emplace_back(line);
	if (reader.Failed()) {
		QELO_LOG(LOG_ERR, "read %s failed. errno=%d/%m", path, errno);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	return 0;
}

std::string_view NameOf(std::string_view line)
{
	return line.substr(0, line.find(':'));
}

/* Which of the two names /etc/group gives the group of id gid, as spelt
 * there (holder), and whether the other one names a group too. */
struct Groups {
	std::string holder;
	bool other_is_group = false;
};

Groups Find(const std::vector<std::string> &lines, const std::string &old_name,
            const std::string &new_name, int gid)
{
	Groups g;
	std::string other;
	for (const std::string &line : lines) {
		if (line.empty() || line[0] == '#')
			continue;
		std::string_view name = NameOf(line);
		bool ours = SameName(name, old_name) || SameName(name, new_name);
		size_t id_at = line.find(':', line.find(':') + 1);
		if (ours && id_at != std::string::npos &&
		    std::atoi(line.c_str() + id_at + 1) == gid && g.holder.empty())
			g.holder = name;
		else if (ours)
			other = name;
	}
	g.other_is_group = !other.empty();
	return g;
}

} // namespace

namespace qelo
{

int GROUPIDescFollow(const std::string &old_name, const std::string &new_name, int gid) noexcept
{
	std::vector<std::string> groups, descs;
	if (ReadLines(QELO_GROUP_FILE, &groups) != 0)
		return -1;
	/* A description follows the id: to the renamed group whoever took
	 * its old name since, never onto a group of another id under the
	 * new name. */
	const Groups g = Find(groups, old_name, new_name, gid);
	if (g.holder.empty() || (g.other_is_group && !SameName(g.holder, new_name)))
		return 0;
	const std::string &other = SameName(g.holder, new_name) ? old_name : new_name;
	if (ReadLines(QELO_GROUP_DESC_FILE, &descs) != 0)
		return -1;
	std::string *moved = nullptr;
	for (std::string &line : descs) {
		if (line.find(':') == std::string::npos)
			continue;
		if (SameName(NameOf(line), g.holder))
			return 0;
		if (!moved && SameName(NameOf(line), other))
			moved = &line;
	}
	if (!moved)
		return 0;
	moved->replace(0, NameOf(*moved).size(), g.holder);
	std::string text;
	for (const std::string &line : descs)
		text += line + "\n";
	slib::FileReplace out;
	if (out.Begin(QELO_GROUP_DESC_FILE, kGroupDescTmp) != 0) {
		QELO_LOG(LOG_ERR, "Fail to open file[%s]", kGroupDescTmp);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	if (out.Write(text) != 0 || out.Commit() != 0) {
		int code = slib::SLIBIReplaceErr(out);
		QELO_LOG(LOG_ERR, "%s %s failed. errno=%d/%m",
		         code == ERR_RENAME_FAILED ? "rename" : "write", kGroupDescTmp, errno);
		return SLIB_FAIL(code);
	}
	QELO_LOG(LOG_INFO, "description of group %s kept from %s.", g.holder.c_str(),
	         other.c_str());
	return 0;
}

} // namespace qelo
