/* The "auth users =" line of rsyncd.conf, which lists the accounts the rsync
 * service lets in: read, and changed by one operation at a time. */
#include "netbkp_internal.h"

#include <algorithm>
#include <strings.h>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "qelo/netbkp.h"
#include "slib/file.h"

namespace qelo
{

namespace
{

/* Failures record this file; the log lines name the setter that runs these
 * steps, as readers of the log have always found them. */
constexpr char kSrc[] = "netbkp_internal_auth_users";
constexpr char kFunc[] = "NetBackupSetAuthUser";
constexpr size_t kAuthLineMax = 127;

std::string_view Trim(std::string_view s)
{
	const char *blanks = " \t\r\n";
	size_t first = s.find_first_not_of(blanks);
	if (first == std::string_view::npos)
		return {};
	return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

/* The service compares names with their case. */
std::vector<std::string>::iterator Find(std::vector<std::string> &names, const char *name)
{
	return std::find(names.begin(), names.end(), name);
}

/* An account other than old_name's whose name is name but for case: the
 * service would let neither log in with the one entry and secret line that
 * both would share. NULL when name is listed as it is, or there is none. */
const char *TakenInAnotherCase(std::vector<std::string> &names, const char *old_name,
                               const char *name)
{
	if (Find(names, name) != names.end())
		return nullptr;
	for (const std::string &n : names)
		if (strcasecmp(n.c_str(), name) == 0 && !(old_name && n == old_name))
			return n.c_str();
	return nullptr;
}

/* Without the line, the account's name makes it, at the file's head. */
int AddLine(const std::string &new_name)
{
	std::string line = "auth users = " + new_name;
	if (SLIBFileAddLine(kRsyncdConf, nullptr, line.c_str(), OP_FIND_PREFIX) >= 1)
		return 0;
	slib::SLIBILog(LOG_ERR, "%s %s(%d): SLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed",
	               kSetterSrc, kFunc, __LINE__, kRsyncdConf, line.c_str());
	return -1;
}

/* The operations on the names: 1 when the line must be written back, 0 when
 * it stands as it is, -1 on failure. */

int AddName(std::vector<std::string> &names, const char *new_name)
{
	if (Find(names, new_name) != names.end())
		return 0;
	names.emplace_back(new_name);
	return 1;
}

int RenameName(std::vector<std::string> &names, const char *old_name, const char *new_name)
{
	auto old = Find(names, old_name), taken = Find(names, new_name);
	if (taken != names.end() && taken != old) {
		/* Onto a listed account: the two become one name. */
		if (old == names.end())
			return 0;
		names.erase(old);
		return 1;
	}
	if (old != names.end())
		*old = new_name;
	else
		names.emplace_back(new_name);
	return 1;
}

int RemoveName(std::vector<std::string> &names, const char *old_name)
{
	auto old = Find(names, old_name);
	if (old != names.end())
		names.erase(old);
	else
		slib::SLIBILog(LOG_ERR, "%s %s(%d): SzSLIBSzListRemove() failed!! szOldName=%s",
		               kSetterSrc, kFunc, __LINE__, old_name);
	/* "auth users =" with no name switches authentication off. */
	if (names.empty()) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): %s is the last name of auth users, kept",
		               kSetterSrc, kFunc, __LINE__, old_name);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	return 1;
}

int WriteFailed()
{
	slib::SLIBILog(LOG_ERR,
	               "%s %s(%d): SLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed",
	               kSetterSrc, kFunc, __LINE__, kRsyncdConf);
	return -1;
}

/* The line is written back where it was read, indentation kept. */
int Write(const AuthUsers &users)
{
	std::string line =
	        users.line.substr(0, users.line.find_first_not_of(" \t")) + "auth users = ";
	for (size_t i = 0; i < users.names.size(); i++)
		line += (i ? "," : "") + users.names[i];
	if (line.size() > kAuthLineMax) {
		SLIBErrSet(ERR_BUFFER_TOO_SMALL, kSrc, __LINE__);
		return WriteFailed();
	}
	if (SLIBFileSetLine(kRsyncdConf, users.line.c_str(), line.c_str(), OP_MATCH_HEAD) < 1)
		return WriteFailed();
	return 0;
}

} // namespace

int NetBackupReadAuthUsers(AuthUsers &users)
{
	char line[kAuthLineMax + 1];
	int found = SLIBFileGetLine(kRsyncdConf, "auth users =", line, sizeof(line), 0);
	if (found < 0) {
		slib::SLIBILog(
		        LOG_ERR,
		        "%s %s(%d): SLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed",
		        kSetterSrc, kFunc, __LINE__, kRsyncdConf);
		return -1;
	}
	users = AuthUsers{};
	if (found == 0)
		return 0;
	users.present = true;
	users.line = line;
	std::string_view rest = Trim(std::string_view(line).substr(users.line.find('=') + 1));
	while (!rest.empty()) {
		size_t comma = rest.find(',');
		std::string_view name = Trim(rest.substr(0, comma));
		if (!name.empty())
			users.names.emplace_back(name);
		if (comma == std::string_view::npos)
			break;
		rest.remove_prefix(comma + 1);
	}
	return 0;
}

int NetBackupPlanAuthUser(int op, const char *szOldName, const char *szNewName, AuthPlan *plan)
{
	if (NetBackupReadAuthUsers(plan->users) < 0)
		return -1;
	std::vector<std::string> &names = plan->users.names;
	if (!plan->users.present) {
		plan->write =
		        op == NETBKP_OP_DELETE ? AuthPlan::Write::kNone : AuthPlan::Write::kAppend;
		plan->added = szNewName ? szNewName : "";
		return 0;
	}
	if (op != NETBKP_OP_DELETE) {
		const char *holder = TakenInAnotherCase(
		        names, op == NETBKP_OP_RENAME ? szOldName : nullptr, szNewName);
		if (holder) {
			slib::SLIBILog(LOG_ERR, "%s %s(%d): %s is listed as %s, another account",
			               kSetterSrc, kFunc, __LINE__, szNewName, holder);
			return SLIB_FAIL(ERR_USER_EXISTS);
		}
	}
	int changed = op == NETBKP_OP_ADD      ? AddName(names, szNewName)
	              : op == NETBKP_OP_RENAME ? RenameName(names, szOldName, szNewName)
	                                       : RemoveName(names, szOldName);
	if (changed < 0)
		return -1;
	plan->write = changed ? AuthPlan::Write::kLine : AuthPlan::Write::kNone;
	return 0;
}

int NetBackupSetAuthUser(const AuthPlan &plan)
{
	switch (plan.write) {
	case AuthPlan::Write::kNone:
		return 0;
	case AuthPlan::Write::kLine:
		return Write(plan.users);
	case AuthPlan::Write::kAppend:
		return AddLine(plan.added);
	}
	return -1;
}

} // namespace qelo
