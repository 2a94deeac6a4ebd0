/* The account steps of the configuration stage in-process in the sandbox, on
 * the accounts of the old appliance ("config" over "base"): the system lines
 * added, the regular accounts copied out of their way, the passwd rewrite
 * and the misc file, judged by the account tools where they can. */
#include "updt/config.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "support/inside.h"
#include "support/sandbox.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

namespace
{

namespace fs = std::filesystem;
using qelo::test::InSandbox;
using qelo::test::ModeOwner;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::StartsWith;

constexpr char kGroup[] = "/etc/group";
constexpr char kPasswd[] = "/etc/passwd";
constexpr char kShadow[] = "/etc/shadow";

/* Replaces a file by a folder: readers find nothing, writers fail. */
void Block(const std::string &path)
{
	fs::remove_all(path);
	fs::create_directories(path + "/keep");
}

/* The exit status of a shell command run here, in the sandbox. */
int Shell(const std::string &cmd)
{
	int status = std::system(cmd.c_str());
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/* The account tools' verdicts on the files (errors only; the group file
 * without the store's index line). */
void ExpectAccountFilesValid()
{
	EXPECT_EQ(Shell("pwck -qr /etc/passwd /etc/shadow"), 0);
	EXPECT_EQ(Shell("grep -v '^#' /etc/group >/tmp/group.check && grpck -r /tmp/group.check"),
	          0);
}

bool TempLeftIn(const char *dir, const std::string &prefix)
{
	for (const auto &e : fs::directory_iterator(dir))
		if (e.path().filename().string().starts_with(prefix))
			return true;
	return false;
}

TEST(CreateMailServerUsers, AddsTheMissingGroupsAndAccountsFirstInTheirFiles)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "config"});
		EXPECT_THAT(log, testing::ContainsRegex(
		                         "create_mail_server_users\\.cpp:[0-9]+ "
		                         "Failed to SLIBFileAddLine in to /etc/group\\."));
		EXPECT_THAT(log, testing::ContainsRegex(
		                         "create_mail_server_users\\.cpp:[0-9]+ "
		                         "Failed to SLIBFileAddLine in to /etc/shadow\\."));
		return;
	}
	const std::string group = ReadFile(kGroup), passwd = ReadFile(kPasswd),
	                  shadow = ReadFile(kShadow);
	chmod(kShadow, 0600);
	ASSERT_EQ(CreateMailServerUsers(), 0);
	EXPECT_EQ(ReadFile(kGroup),
	          "dovecot:x:143:dovecot\nmaildrop:x:126:\npostfix:x:125:postfix\n" + group);
	EXPECT_EQ(ReadFile(kPasswd), "dovecot:x:143:143:Dovecot User:/nonexist:/sbin/nologin\n"
	                             "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n" +
	                                     passwd);
	EXPECT_EQ(ReadFile(kShadow),
	          "dovecot:*:10933:0:99999:7:::\npostfix:*:10933:0:99999:7:::\n" + shadow);
	EXPECT_EQ(ModeOwner(kShadow), "600 0 0");

	/* Once more, with only "maildrop" missing: one line, nothing else. */
	const std::string now_passwd = ReadFile(kPasswd), now_shadow = ReadFile(kShadow);
	WriteFile(kGroup, "dovecot:x:143:dovecot\npostfix:x:125:postfix\n" + group);
	ASSERT_EQ(CreateMailServerUsers(), 0);
	EXPECT_EQ(ReadFile(kGroup),
	          "maildrop:x:126:\ndovecot:x:143:dovecot\npostfix:x:125:postfix\n" + group);
	EXPECT_EQ(ReadFile(kPasswd), now_passwd);
	EXPECT_EQ(ReadFile(kShadow), now_shadow);

	/* The first line that cannot be added ends the step; those before stay. */
	WriteFile(kPasswd, passwd);
	Block(kShadow);
	EXPECT_EQ(CreateMailServerUsers(), -1);
	EXPECT_EQ(ReadFile(kPasswd),
	          "postfix:x:125:125:Postfix User:/nonexist:/sbin/nologin\n" + passwd);
	Block(kGroup);
	EXPECT_EQ(CreateMailServerUsers(), -1);
}

TEST(RewritePasswdUserHome, DropsDomainAccountsAndMovesTheUsersHomes)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "config"});
		EXPECT_THAT(log, HasSubstr(" rename passwd failed. errno:16, "));
		return;
	}
	/* An entry longer than the first room for it. */
	const std::string gecos(6000, 'g');
	WriteFile(kPasswd,
	          ReadFile(kPasswd) + "long:x:1028:100:" + gecos + ":/home/long:/bin/sh\n");
	WriteFile(kShadow, ReadFile(kShadow) + "long:*:14000:0:99999:7:::\n");
	chmod(kPasswd, 0600);
	const std::string want =
	        "root:x:0:0:root:/root:/bin/sh\n"
	        "admin:x:1024:100:System default admin user:/var/services/homes/admin:/bin/sh\n"
	        "guest:x:1025:100:Guest:/nonexist:/sbin/nologin\n"
	        "ftp:x:1026:100:FTP uploads:/var/services/homes/ftp:/bin/sh\n"
	        "alice:x:1027:100:Alice:/var/services/homes/alice:/bin/sh\n"
	        "nobody:x:65534:65534:nobody:/var/services/homes/nobody:/sbin/nologin\n"
	        "long:x:1028:100:" +
	        gecos + ":/var/services/homes/long:/bin/sh\n";

	/* The renamed copy cannot take the file's place: it stays whole. */
	const std::string before = ReadFile(kPasswd);
	EXPECT_TRUE(qelo::test::WithFailingSyscall(__NR_rename, EBUSY,
	                                           [] { return RewritePasswdUserHome() == -1; }));
	EXPECT_EQ(ReadFile(kPasswd), before);
	EXPECT_FALSE(TempLeftIn("/etc", "passwd."));

	ASSERT_EQ(RewritePasswdUserHome(), 0);
	EXPECT_EQ(ReadFile(kPasswd), want);
	EXPECT_EQ(ModeOwner(kPasswd), "644 0 0");
	EXPECT_FALSE(TempLeftIn("/etc", "passwd."));
	ExpectAccountFilesValid();
	EXPECT_EQ(Shell("getent passwd >/tmp/getent && cmp -s /tmp/getent /etc/passwd"), 0);

	/* An entry beyond any room: the short copy never replaces the file. */
	const std::string huge =
	        want + "huge:x:1029:100:" + std::string(2 << 20, 'h') + ":/home/huge:/bin/sh\n";
	WriteFile(kPasswd, huge);
	EXPECT_EQ(RewritePasswdUserHome(), -1);
	EXPECT_TRUE(ReadFile(kPasswd) == huge);
	EXPECT_FALSE(TempLeftIn("/etc", "passwd."));

	/* Nothing read, nothing to write. */
	fs::remove(kPasswd);
	EXPECT_EQ(RewritePasswdUserHome(), -1);
	EXPECT_FALSE(fs::exists(kPasswd));
	EXPECT_FALSE(TempLeftIn("/etc", "passwd."));
}

} // namespace
