/* System account lines added to the account files. */
#include "config_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <shadow.h>
#include <sstream>
#include <string_view>
#include <syslog.h>
#include <unistd.h>

#include "qeloi/account_files_locked.h"
#include "slib/err.h"
#include "slib/file.h"
#include "qelo/group.h"
#include "qelo/user.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"

namespace updt::config
{

namespace
{

constexpr char kSmmspKey[] = "smmsp:";

/* The group file's "smmsp" line, "" when there is none or it is too long. */
std::string SmmspLine()
{
	char line[4096] = {};
	if (SLIBFileGetLine(QELO_GROUP_FILE, kSmmspKey, line, sizeof(line), OP_MATCH_HEAD) < 1)
		return "";
	return line;
}

/* The member's name now: its own while it names the same account, the
 * account's new name after a rename, "" when it is no account. */
std::string CurrentName(const std::string &name, uid_t uid, bool account)
{
	const struct passwd *pw = getpwnam(name.c_str());
	if (pw && (!account || pw->pw_uid == uid))
		return name;
	pw = account ? getpwuid(uid) : nullptr;
	return pw ? pw->pw_name : "";
}

/* The user id of a passwd line, the text after its second ':'. */
uid_t LineUid(const char *passwdLine)
{
	std::string_view line = passwdLine;
	size_t at = line.find(':');
	at = at == std::string_view::npos ? at : line.find(':', at + 1);
	if (at == std::string_view::npos)
		return static_cast<uid_t>(-1);
	return static_cast<uid_t>(std::strtoul(passwdLine + at + 1, nullptr, 10));
}

/* The file's content after the new lines: 0, or -1 (a missing file has
 * none; what is no regular file is refused without waiting on it). */
int CopyOldContent(const char *path, slib::FileReplace &out)
{
	slib::UniqueFd in{slib::SLIBIOpenRegular(path, O_RDONLY | O_NOFOLLOW)};
	if (!in)
		return errno == ENOENT ? 0 : -1;
	char buf[65536];
	for (;;) {
		ssize_t got = read(in.get(), buf, sizeof(buf));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return got < 0 ? -1 : 0;
		if (out.Write({buf, size_t(got)}) != 0)
			return -1;
	}
}

} // namespace

SmmspMembers::SmmspMembers()
{
	std::string line = SmmspLine();
	size_t at = line.find(':');
	for (int i = 1; i < 3 && at != std::string::npos; i++)
		at = line.find(':', at + 1);
	if (at == std::string::npos)
		return;
	head_ = line.substr(0, at + 1);
	std::istringstream in(line.substr(at + 1));
	for (std::string name; std::getline(in, name, ',');) {
		if (name.empty())
			continue;
		const struct passwd *pw = getpwnam(name.c_str());
		members_.push_back({name, pw ? pw->pw_uid : 0, pw != nullptr});
	}
}

void SmmspMembers::Restore() const
{
	if (head_.empty())
		return;
	/* Read and replaced while no other writer of the file can run. */
	auto put = [](void *p) {
		static_cast<const SmmspMembers *>(p)->Put();
		return 0;
	};
	if (AccountFilesLocked(put, const_cast<SmmspMembers *>(this)) != 0)
		syslog(LOG_ERR, "%s:%d lock of the account files failed. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, SLIBErrGet());
}

void SmmspMembers::Put() const
{
	std::string line = head_;
	const char *sep = "";
	for (const Member &m : members_) {
		std::string name = CurrentName(m.name, m.uid, m.account);
		if (name.empty())
			continue;
		line += sep + name;
		sep = ",";
	}
	if (SmmspLine() == line)
		return;
	if (SLIBFileSetLine(QELO_GROUP_FILE, kSmmspKey, line.c_str(), OP_MATCH_HEAD) < 1)
		syslog(LOG_ERR, "%s:%d Failed to SLIBFileSetLine [%s] in to %s. qeloerr=[0x%04X]",
		       __FILE_NAME__, __LINE__, kSmmspKey, QELO_GROUP_FILE, SLIBErrGet());
}

void AddSystemAccount(const SystemAccount &account, AccountLines *lines)
{
	const struct passwd *pw = getpwnam(account.name);
	if (!pw) {
		lines->Add(QELO_USER_PASSWD, account.passwd);
		lines->Add(QELO_USER_SHADOW, account.shadow);
		return;
	}
	/* A run stopped between the two lines left the passwd line alone: its
	 * shadow line is added now. A regular account holding the name keeps
	 * its lines as they are. */
	if (pw->pw_uid == LineUid(account.passwd) && !getspnam(account.name))
		lines->Add(QELO_USER_SHADOW, account.shadow);
}

void AccountLines::Add(const char *path, const char *line)
{
	for (auto &[file, head] : heads_) {
		if (file == path) {
			head = std::string(line) + "\n" + head;
			return;
		}
	}
	heads_.emplace_back(path, std::string(line) + "\n");
}

const char *AccountLines::Write() const
{
	std::vector<std::unique_ptr<slib::FileReplace>> outs;
	for (const auto &[path, head] : heads_) {
		outs.push_back(std::make_unique<slib::FileReplace>());
		slib::FileReplace &out = *outs.back();
		if (out.Begin(path.c_str()) != 0 || out.Write(head) != 0 ||
		    CopyOldContent(path.c_str(), out) != 0 || out.Seal() != 0)
			return path.c_str();
	}
	for (size_t i = 0; i < outs.size(); i++)
		if (outs[i]->Rename() != 0)
			return heads_[i].first.c_str();
	return nullptr;
}

bool AccountLines::Commit(const char *file, int lineNo, bool fParenShadow) const
{
	/* Read and replaced while no other writer of the files can run. */
	struct Run {
		const AccountLines *lines;
		const char *failed;
	} run{this, nullptr};
	const int rc = AccountFilesLocked(
	        [](void *p) {
		        Run *r = static_cast<Run *>(p);
		        r->failed = r->lines->Write();
		        return r->failed ? -1 : 0;
	        },
	        &run);
	if (rc == 0)
		return true;
	if (!run.failed) {
		syslog(LOG_ERR, "%s:%d lock of the account files failed. qeloerr=[0x%04X]", file,
		       lineNo, SLIBErrGet());
		return false;
	}
	const bool paren = fParenShadow && strcmp(run.failed, QELO_USER_SHADOW) == 0;
	syslog(LOG_ERR,
	       paren ? "%s (%d) Failed to SLIBFileAddLine in to %s."
	             : "%s:%d Failed to SLIBFileAddLine in to %s.",
	       file, lineNo, run.failed);
	return false;
}

} // namespace updt::config
