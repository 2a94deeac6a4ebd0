/* The administrator made a member of the mail-submission group. */
#include "updt/migrate.h"

#include <string>
#include <string_view>
#include <syslog.h>

#include "slib/err.h"
#include "slib/file.h"
#include "qelo/group.h"
#include "updt/status.h"

namespace
{

constexpr char kStep[] = "CheckAndUpdateSmmspGroup";
constexpr char kKey[] = "smmsp:";
constexpr size_t kLineMax = 1023;

/* The members after the group line's third ':', as a list: "admin" is done
 * only when it is one of them ("sysadmin" is not), and it goes before a last
 * "nobody" without touching the other members. An empty list (or one ending
 * in ',') takes it without a separator: an empty member is a user named ""
 * to the account checkers. Empty when nothing is to change. */
std::string WithAdmin(std::string_view line)
{
	size_t at = 0;
	for (int colons = 0; colons < 3; colons++) {
		at = line.find(':', at);
		if (at == std::string_view::npos)
			return {};
		at++;
	}
	std::string_view members = line.substr(at);
	std::string_view last;
	for (std::string_view rest = members;;) {
		size_t comma = rest.find(',');
		last = rest.substr(0, comma);
		if (last == "admin")
			return {};
		if (comma == std::string_view::npos)
			break;
		rest.remove_prefix(comma + 1);
	}
	if (last == "nobody")
		return std::string(line.substr(0, line.size() - last.size())) + "admin,nobody";
	return std::string(line) + (last.empty() ? "admin" : ",admin");
}

} // namespace

void CheckAndUpdateSmmspGroup(void) noexcept
{
	char line[kLineMax + 1] = {};
	if (SLIBFileGetLine(QELO_GROUP_FILE, kKey, line, sizeof(line), OP_MATCH_HEAD) < 1) {
		/* A system without the group has nothing to change, which no
		 * rerun would mend: logged, not counted as a failed step. */
		const unsigned err = static_cast<unsigned>(SLIBErrGet());
		constexpr char kFormat[] =
		        "%s (%s):%d SLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]";
		if (err == ERR_NOT_FOUND)
			syslog(LOG_ERR, kFormat, __FILE_NAME__, kStep, __LINE__, QELO_GROUP_FILE,
			       kKey, err);
		else
			UPDTStepError(LOG_ERR, kFormat, __FILE_NAME__, kStep, __LINE__,
			              QELO_GROUP_FILE, kKey, err);
		return;
	}
	std::string changed = WithAdmin(line);
	if (changed.empty())
		return;
	if (changed.size() > kLineMax) {
		UPDTStepError(LOG_ERR, "%s (%s):%d the line of %s is too long to add admin",
		              __FILE_NAME__, kStep, __LINE__, kKey);
		return;
	}
	if (SLIBFileSetLine(QELO_GROUP_FILE, kKey, changed.c_str(), OP_MATCH_HEAD) < 1)
		UPDTStepError(
		        LOG_ERR,
		        "%s (%s):%d SLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]",
		        __FILE_NAME__, kStep, __LINE__, QELO_GROUP_FILE, kKey, SLIBErrGet());
}
