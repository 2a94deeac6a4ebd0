/* Network-backup accounts in the rsync service's files, judged by a real
 * rsync daemon and client inside the sandbox, and the crypt of their
 * passwords judged by perl's. */
#include "qelo/netbkp.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <map>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/command.h"
#include "support/inside.h"
#include "support/kill_point.h"
#include "support/process.h"
#include "support/rsync_daemon.h"
#include "support/sandbox.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::CommandOutput;
using qelo::test::InSandbox;
using qelo::test::ModeOwner;
using qelo::test::ReadFile;
using qelo::test::RsyncDaemon;
using qelo::test::RunInside;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::Not;

constexpr char kConf[] = "/etc/rsyncd.conf";
constexpr char kSecrets[] = "/etc/rsyncd.secrets";
constexpr char kJournal[] = "/sim/programs.journal";
constexpr char kRootLine[] = "root:weuc1.z104k0w|cm9vdHBhc3MA\n"; /* the fixture's */

std::string PerlCrypt(const std::string &password)
{
	return CommandOutput("perl -e 'print crypt($ARGV[0], \"wemb\")' -- '" + password + "'");
}

TEST(NetBkpCryptPass, MatchesPerlsDesCryptWithTheFixedSalt)
{
	for (const char *pw : {"secret", "", "a much longer password", "r00t!"}) {
		SCOPED_TRACE(pw);
		char buf[32];
		ASSERT_EQ(QELONetBkpCryptPass(pw, buf, sizeof(buf)), 0);
		EXPECT_EQ(buf, PerlCrypt(pw));
		EXPECT_EQ(std::string(buf).substr(0, 2), "we");
	}
	char small[6];
	std::memset(small, 'x', sizeof(small));
	ASSERT_EQ(QELONetBkpCryptPass("secret", small, 5), 0);
	EXPECT_EQ(std::string(small, 5), PerlCrypt("secret").substr(0, 4) + '\0');
	EXPECT_EQ(small[5], 'x');
	EXPECT_EQ(QELONetBkpCryptPass("secret", small, 0), 0);
	EXPECT_EQ(QELONetBkpCryptPass(nullptr, small, 5), -1);
	EXPECT_EQ(QELONetBkpCryptPass("secret", nullptr, 5), -1);
	EXPECT_EQ(QELONetBkpCryptPass("secret", small, -1), -1);
}

TEST(NetBkpIsReservedUser, ThreeNamesInAnyCase)
{
	for (const char *name : {"root", "ADMIN", "rSync"})
		EXPECT_EQ(QELONetBkpIsReservedUser(name), 1) << name;
	for (const char *name : {"roots", "", "guest", static_cast<const char *>(nullptr)})
		EXPECT_EQ(QELONetBkpIsReservedUser(name), 0) << (name ? name : "NULL");
}

TEST(NetBackupSetServerPasswd, RealRsyncDaemonTakesAddedChangedAndRemovedAccounts)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(log, HasSubstr("root is the last name of auth users, kept"));
		/* Names are logged, secrets never. */
		EXPECT_THAT(log, Not(HasSubstr("S1-secret")));
		EXPECT_THAT(log, Not(HasSubstr("weuc1")));
		return;
	}
	chmod(kSecrets, 0640);
	RsyncDaemon daemon;
	const std::string s1 = "weS1xxxxxxxxx|S1-secret", s2 = "weS2yyyyyyyyy|S2-secret";
	EXPECT_TRUE(RsyncDaemon::LogsIn("root", "weuc1.z104k0w|cm9vdHBhc3MA"));
	EXPECT_FALSE(RsyncDaemon::LogsIn("rsync", s1));

	ASSERT_EQ(QELONetBackupSetServerPasswd(nullptr, "rsync", s1.c_str(), NETBKP_OP_ADD), 0);
	EXPECT_THAT(ReadFile(kConf), HasSubstr("\nauth users = root,rsync\n"));
	EXPECT_EQ(ReadFile(kSecrets), kRootLine + ("rsync:" + s1 + "\n"));
	EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");
	EXPECT_TRUE(RsyncDaemon::LogsIn("rsync", s1));

	/* A new password replaces the account's one line. */
	ASSERT_EQ(QELONetBackupSetServerPasswd("rsync", "rsync", s2.c_str(), NETBKP_OP_RENAME), 0);
	EXPECT_EQ(ReadFile(kSecrets), kRootLine + ("rsync:" + s2 + "\n"));
	EXPECT_FALSE(RsyncDaemon::LogsIn("rsync", s1));
	EXPECT_TRUE(RsyncDaemon::LogsIn("rsync", s2));

	/* "admin" is "root" to the service; adding a listed name replaces its
	 * secret rather than adding a second, older-first line. */
	ASSERT_EQ(QELONetBackupSetServerPasswd(nullptr, "admin", s1.c_str(), NETBKP_OP_ADD), 0);
	EXPECT_EQ(ReadFile(kSecrets), "root:" + s1 + "\nrsync:" + s2 + "\n");
	EXPECT_TRUE(RsyncDaemon::LogsIn("root", s1));
	char secret[64];
	ASSERT_EQ(QELONetBackupGetServerPasswd("admin", secret, sizeof(secret)), 0);
	EXPECT_EQ(secret, s1);

	ASSERT_EQ(QELONetBackupSetServerPasswd("rsync", nullptr, nullptr, NETBKP_OP_DELETE), 0);
	EXPECT_THAT(ReadFile(kConf), HasSubstr("\nauth users = root\n"));
	EXPECT_EQ(ReadFile(kSecrets), "root:" + s1 + "\n");
	EXPECT_FALSE(RsyncDaemon::LogsIn("rsync", s2));

	/* Without a name in the list the service would let everybody in. */
	const std::string conf = ReadFile(kConf);
	EXPECT_EQ(QELONetBackupSetServerPasswd("admin", nullptr, nullptr, NETBKP_OP_DELETE), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kConf), conf);
	EXPECT_FALSE(RsyncDaemon::LogsIn("nobody", ""));
	EXPECT_TRUE(RsyncDaemon::LogsIn("root", s1));

	std::string stop_start;
	for (int i = 0; i < 4; i++)
		stop_start += "S84rsyncd.sh stop\nS84rsyncd.sh start\n";
	EXPECT_EQ(ReadFile(kJournal), stop_start);
}

/* The service compares names with their case, in the list and in the
 * secrets file: "user" and "USER" are two accounts to it. A name that a
 * listed account holds in another case is refused, since one list entry and
 * one secret line would serve neither; a change of case of an account's own
 * name is a rename like any other. */
TEST(NetBackupSetServerPasswd, NamesCompareWithTheirCaseAsTheServiceReadsThem)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(log, HasSubstr("USER is listed as user"));
		return;
	}
	chmod(kSecrets, 0640);
	RsyncDaemon daemon;
	const std::string s1 = "weS1xxxxxxxxx|S1-secret", s2 = "weS2yyyyyyyyy|S2-secret",
	                  s3 = "weS3zzzzzzzzz|S3-secret";
	ASSERT_EQ(QELONetBackupSetServerPasswd(nullptr, "user", s1.c_str(), NETBKP_OP_ADD), 0);
	ASSERT_EQ(QELONetBackupSetServerPasswd(nullptr, "rsync", s2.c_str(), NETBKP_OP_ADD), 0);
	const std::string conf = ReadFile(kConf), secrets = ReadFile(kSecrets);
	EXPECT_THAT(conf, HasSubstr("\nauth users = root,user,rsync\n"));

	const struct {
		const char *old_name, *new_name;
		int op;
	} taken[] = {
	        {nullptr, "USER", NETBKP_OP_ADD},
	        {"rsync", "User", NETBKP_OP_RENAME},
	        {"nobody", "uSER", NETBKP_OP_RENAME},
	};
	unlink(kJournal);
	for (const auto &t : taken) {
		SCOPED_TRACE(t.new_name);
		EXPECT_EQ(QELONetBackupSetServerPasswd(t.old_name, t.new_name, s3.c_str(), t.op),
		          -1);
		EXPECT_EQ(SLIBErrGet(), ERR_USER_EXISTS);
	}
	EXPECT_EQ(ReadFile(kConf), conf);
	EXPECT_EQ(ReadFile(kSecrets), secrets);
	EXPECT_NE(access(kJournal, F_OK), 0) << "the service was stopped";
	EXPECT_TRUE(RsyncDaemon::LogsIn("user", s1));
	EXPECT_FALSE(RsyncDaemon::LogsIn("USER", s3));
	char secret[64] = "";
	EXPECT_EQ(QELONetBackupGetServerPasswd("USER", secret, sizeof(secret)), -1);

	/* An account's own name in another case. */
	ASSERT_EQ(QELONetBackupSetServerPasswd("user", "USER", s3.c_str(), NETBKP_OP_RENAME), 0);
	EXPECT_THAT(ReadFile(kConf), HasSubstr("\nauth users = root,USER,rsync\n"));
	EXPECT_EQ(ReadFile(kSecrets), kRootLine + ("USER:" + s3 + "\nrsync:" + s2 + "\n"));
	EXPECT_TRUE(RsyncDaemon::LogsIn("USER", s3));
	EXPECT_FALSE(RsyncDaemon::LogsIn("user", s3));

	/* A line in another case is another name's: neither read, replaced nor
	 * removed with the account's; the account's own lines doubled by an
	 * earlier edit become one. */
	WriteFile(kSecrets,
	          kRootLine + ("RSYNC:old\nrsync:" + s1 + "\nUSER:" + s3 + "\nrsync:" + s2 + "\n"));
	EXPECT_EQ(QELONetBackupGetServerPasswd("Rsync", secret, sizeof(secret)), -1);
	ASSERT_EQ(QELONetBackupSetServerPasswd("rsync", "rsync", s2.c_str(), NETBKP_OP_RENAME), 0);
	EXPECT_EQ(ReadFile(kSecrets),
	          kRootLine + ("RSYNC:old\nrsync:" + s2 + "\nUSER:" + s3 + "\n"));
	EXPECT_TRUE(RsyncDaemon::LogsIn("rsync", s2));
	ASSERT_EQ(QELONetBackupSetServerPasswd("RSYNC", nullptr, nullptr, NETBKP_OP_DELETE), 0);
	EXPECT_THAT(ReadFile(kConf), HasSubstr("\nauth users = root,USER,rsync\n"));
	EXPECT_EQ(ReadFile(kSecrets), kRootLine + ("rsync:" + s2 + "\nUSER:" + s3 + "\n"));

	/* A rename onto a listed account of the same name merges the two. */
	ASSERT_EQ(QELONetBackupSetServerPasswd("rsync", "admin", s1.c_str(), NETBKP_OP_RENAME), 0);
	EXPECT_THAT(ReadFile(kConf), HasSubstr("\nauth users = root,USER\n"));
	EXPECT_EQ(ReadFile(kSecrets), "root:" + s1 + "\nUSER:" + s3 + "\n");
	EXPECT_TRUE(RsyncDaemon::LogsIn("root", s1));
	EXPECT_FALSE(RsyncDaemon::LogsIn("rsync", s2));
	EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");
}

TEST(NetBackupSetServerPasswd, EditsOfTheListLineAndTheSecretsFile)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(log, HasSubstr("SzSLIBSzListRemove() failed!! szOldName=guest"));
		EXPECT_THAT(log, HasSubstr("bad parameters"));
		return;
	}
	const struct {
		const char *name, *conf_before;
		int op;
		const char *old_name, *new_name, *conf_after;
	} cases[] = {
	        /* The line read is written back in place, indentation kept; blanks
	         * and empty items of the list go. */
	        {"Indented", "[m]\n\tauth users = , root ,\n", NETBKP_OP_ADD, nullptr, "rsync",
	         "[m]\n\tauth users = root,rsync\nsecrets file = /etc/rsyncd.secrets\n"},
	        {"AlreadyListed", "auth users = root\nsecrets file = /etc/rsyncd.secrets\n",
	         NETBKP_OP_ADD, nullptr, "admin",
	         "auth users = root\nsecrets file = /etc/rsyncd.secrets\n"},
	        {"RenameInPlace", "auth users = rsync,x\n", NETBKP_OP_RENAME, "rsync", "admin",
	         "auth users = root,x\nsecrets file = /etc/rsyncd.secrets\n"},
	        {"NoListLineAdd", "uid = root\n", NETBKP_OP_ADD, nullptr, "rsync",
	         "uid = root\nauth users = rsync\nsecrets file = /etc/rsyncd.secrets\n"},
	        {"NoListLineRemove", "uid = root\n", NETBKP_OP_DELETE, "rsync", nullptr,
	         "uid = root\nsecrets file = /etc/rsyncd.secrets\n"},
	        {"RemoveUnlisted", "auth users = root,rsync\n", NETBKP_OP_DELETE, "guest", nullptr,
	         "auth users = root,rsync\nsecrets file = /etc/rsyncd.secrets\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		WriteFile(kConf, c.conf_before);
		ASSERT_EQ(QELONetBackupSetServerPasswd(c.old_name, c.new_name, "cr|yp", c.op), 0);
		EXPECT_EQ(ReadFile(kConf), c.conf_after);
	}

	/* A missing secrets file is made whole, never readable by others. */
	unlink(kSecrets);
	umask(0);
	ASSERT_EQ(QELONetBackupSetServerPasswd(nullptr, "rsync", "cr|yp", NETBKP_OP_ADD), 0);
	EXPECT_EQ(ReadFile(kSecrets), "rsync:cr|yp\n");
	EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");

	/* bob reads his own line, not jimbob's earlier one; deleting bob leaves jimbob. */
	WriteFile(kSecrets, "jimbob:jim\nbob:bob|x\n");
	char buf[16];
	ASSERT_EQ(QELONetBackupGetServerPasswd("bob", buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "bob|x");
	ASSERT_EQ(QELONetBackupGetServerPasswd("bob", buf, 3), 0);
	EXPECT_STREQ(buf, "bo");
	EXPECT_EQ(QELONetBackupGetServerPasswd("carol", buf, sizeof(buf)), -1);
	ASSERT_EQ(NetBackupDelSecret("bob"), 0);
	ASSERT_EQ(NetBackupDelSecret("carol"), 0);
	EXPECT_EQ(ReadFile(kSecrets), "jimbob:jim\n");
	EXPECT_EQ(NetBackupDelSecret(nullptr), -1);

	/* Refused before the service is touched. */
	unlink(kJournal);
	const struct {
		const char *old_name, *new_name, *secret;
		int op;
	} bad[] = {
	        {nullptr, nullptr, nullptr, NETBKP_OP_DELETE},
	        {nullptr, "rsync", nullptr, NETBKP_OP_ADD},
	        {nullptr, "rsync", "x", NETBKP_OP_RENAME},
	        {"rsync", "rsync", "x", 4},
	        {nullptr, "rsync", "x\nroot:y", NETBKP_OP_ADD},
	        {nullptr, "rs\nync", "x", NETBKP_OP_ADD},
	        {"rsync", "a:b", "x", NETBKP_OP_RENAME},
	};
	const std::string conf = ReadFile(kConf), secrets = ReadFile(kSecrets);
	for (const auto &b : bad) {
		SCOPED_TRACE(b.new_name ? b.new_name : "(null)");
		EXPECT_EQ(QELONetBackupSetServerPasswd(b.old_name, b.new_name, b.secret, b.op), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	/* Names the service reads otherwise: the list is split at commas and
	 * blanks and a ':' starts a rule's options there; a ':' ends the name
	 * in a secret line, a leading '#' makes it a comment; a leading '@'
	 * names a group, and '*', '?', '[' and '\\' make a pattern of it; a
	 * carriage return is white space to the list's reader. */
	for (const char *name : {"a:b", "a,b", " sp", "s p", "s\tp", "#h", "@rsync", "rs*", "rsyn?",
	                         "[r]sync", "r\\sync", "tr\r", "b\rc"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(QELONetBackupSetServerPasswd(nullptr, name, "x", NETBKP_OP_ADD), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(ReadFile(kConf), conf);
	EXPECT_EQ(ReadFile(kSecrets), secrets);
	EXPECT_NE(access(kJournal, F_OK), 0) << "the service was stopped";
}

/* An account's secret line is found by its whole name and ':': a key cut
 * to 15 bytes would lose the ':' of a 15-character name and stand for
 * every longer name that begins with it. */
TEST(NetBackupSetServerPasswd, LongNameKeepsItsSecretWhenAShorterOneGoes)
{
	const char *longer = "backupaccount012", *shorter = "backupaccount01";
	const std::string long_secret = "weL1xxxxxxxxx|long", short_secret = "weS1xxxxxxxxx|short";
	const std::string long_line = std::string(longer) + ":" + long_secret + "\n";
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	/* The first edit gives the secrets file the mode the service wants. */
	RsyncDaemon daemon;
	ASSERT_EQ(QELONetBackupSetServerPasswd(nullptr, longer, long_secret.c_str(), NETBKP_OP_ADD),
	          0);
	ASSERT_EQ(
	        QELONetBackupSetServerPasswd(nullptr, shorter, short_secret.c_str(), NETBKP_OP_ADD),
	        0);
	EXPECT_EQ(ReadFile(kSecrets), kRootLine + long_line + shorter + ":" + short_secret + "\n");
	char secret[64] = "";
	ASSERT_EQ(QELONetBackupGetServerPasswd(shorter, secret, sizeof(secret)), 0);
	EXPECT_EQ(secret, short_secret);

	ASSERT_EQ(QELONetBackupSetServerPasswd(shorter, nullptr, nullptr, NETBKP_OP_DELETE), 0);
	EXPECT_THAT(ReadFile(kConf), HasSubstr("\nauth users = root,backupaccount012\n"));
	EXPECT_EQ(ReadFile(kSecrets), kRootLine + long_line);
	EXPECT_TRUE(RsyncDaemon::LogsIn(longer, long_secret));
	EXPECT_FALSE(RsyncDaemon::LogsIn(shorter, short_secret));
	EXPECT_EQ(QELONetBackupGetServerPasswd(shorter, secret, sizeof(secret)), -1);
}

/* The secrets file's owner and mode go on the new file's own descriptor:
 * a link at its name (to a file readable by root only) makes the call fail
 * and passes nothing on to the file it points to. */
TEST(NetBackupSetServerPasswd, LinkAtTheSecretsFileIsRefusedAndItsTargetUntouched)
{
	if (!InSandbox()) {
		std::string log = RunInside({"base", "services"});
		EXPECT_THAT(log, Not(HasSubstr("cr|yp")));
		return;
	}
	constexpr char kVictim[] = "/etc/victim";
	for (auto plant : {symlink, link}) {
		WriteFile(kVictim, "only root reads this\n");
		ASSERT_EQ(chmod(kVictim, 0600), 0);
		ASSERT_EQ(unlink(kSecrets), 0);
		ASSERT_EQ(plant(kVictim, kSecrets), 0);
		EXPECT_EQ(QELONetBackupSetServerPasswd(nullptr, "rsync", "cr|yp", NETBKP_OP_ADD),
		          -1);
		EXPECT_EQ(ModeOwner(kVictim), "600 0 0");
		EXPECT_EQ(ReadFile(kVictim), "only root reads this\n");
		ASSERT_EQ(unlink(kVictim), 0);
	}
}

/* ---- the two files change together ---- */

constexpr char kS8[] = "we88xxxxxxxxx|bk8", kSn[] = "we89yyyyyyyyy|bk8n";

/* The edits below, each from the fixture with bk8 added. */
struct Edit {
	const char *what, *old_name, *new_name;
	int op;
};
constexpr Edit kEdits[] = {
        {"rename", "bk8", "bk8n", NETBKP_OP_RENAME},
        {"add", nullptr, "bk8n", NETBKP_OP_ADD},
        {"merge", "bk8", "root", NETBKP_OP_RENAME},
        {"delete", "bk8", nullptr, NETBKP_OP_DELETE},
};

int RunEdit(const Edit &e)
{
	return QELONetBackupSetServerPasswd(e.old_name, e.new_name, kSn, e.op);
}

struct Files {
	std::string conf, secrets;
	bool operator==(const Files &) const = default;
};

Files Read()
{
	return {ReadFile(kConf), ReadFile(kSecrets)};
}

void Put(const Files &f)
{
	WriteFile(kConf, f.conf);
	WriteFile(kSecrets, f.secrets);
	ASSERT_EQ(chown(kSecrets, 0, 25), 0);
	ASSERT_EQ(chmod(kSecrets, 0640), 0);
}

/* The fixture with bk8 added. */
Files Start()
{
	chmod(kSecrets, 0640);
	EXPECT_EQ(QELONetBackupSetServerPasswd(nullptr, "bk8", kS8, NETBKP_OP_ADD), 0);
	return Read();
}

/* The names of the "auth users" line. */
std::vector<std::string> Listed(const std::string &conf)
{
	size_t at = conf.find("auth users = ");
	std::vector<std::string> names;
	if (at == std::string::npos)
		return names;
	std::string rest = conf.substr(at + 13, conf.find('\n', at) - at - 13);
	for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
		names.push_back(rest.substr(0, comma));
	names.push_back(rest);
	return names;
}

/* Every listed name has its secret line, the one it had or the one the
 * edit gives it, and the service lets it in with that secret. */
void ExpectEveryListedNameLogsIn(const Files &f)
{
	const std::map<std::string, std::vector<std::string>> secrets = {
	        {"root", {"weuc1.z104k0w|cm9vdHBhc3MA", kSn}}, {"bk8", {kS8}}, {"bk8n", {kSn}}};
	for (const std::string &name : Listed(f.conf)) {
		SCOPED_TRACE(name);
		const auto &may = secrets.at(name);
		size_t at = f.secrets.find(name + ":");
		ASSERT_TRUE(at == 0 || (at != std::string::npos && f.secrets[at - 1] == '\n'))
		        << "listed without a secret: " << f.secrets;
		std::string secret = f.secrets.substr(at + name.size() + 1);
		secret.erase(secret.find('\n'));
		EXPECT_NE(std::find(may.begin(), may.end(), secret), may.end()) << secret;
		EXPECT_TRUE(RsyncDaemon::LogsIn(name, secret));
	}
}

/* A failure where either file takes its new content (ENOSPC as the new
 * file gets its name) leaves both as they were: the list never names an
 * account whose secret line is missing, nor keeps one whose line is gone.
 * Only a call that succeeds changes them, both. */
TEST(NetBackupSetServerPasswd, FullDiskChangesNeitherFile)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	RsyncDaemon daemon;
	const Files start = Start();
	for (const Edit &e : kEdits) {
		ASSERT_EQ(RunEdit(e), 0) << e.what;
		const Files done = Read();
		Put(start);
		for (int nth = 1;; nth++) {
			SCOPED_TRACE(std::string(e.what) + ", links #" + std::to_string(nth) +
			             " and #" + std::to_string(nth + 1) + " fail");
			using qelo::test::NthFault;
			/* Two: a file's replacement names its new file by a second way
			 * when the first fails. */
			NthFault r =
			        qelo::test::WithSyscallsFailing(__NR_linkat, nth, 2, ENOSPC, [&] {
				        WriteFile("/root/rc", std::to_string(RunEdit(e)));
				        return true;
			        });
			ASSERT_NE(r, NthFault::kFailed);
			/* A call that succeeds, past the last link or despite the
			 * failure, has changed both; one that fails, neither. */
			const bool failed = ReadFile("/root/rc") == "-1";
			EXPECT_TRUE(Read() == (failed ? start : done))
			        << Read().conf << Read().secrets;
			EXPECT_EQ(ModeOwner(kSecrets), "640 0 25");
			Put(start);
			if (r == NthFault::kNotReached)
				break;
		}
	}
	EXPECT_TRUE(RsyncDaemon::LogsIn("bk8", kS8));
	EXPECT_FALSE(RsyncDaemon::LogsIn("bk8n", kSn));
}

/* The job of the test below: one edit, run under strace. */
TEST(InnerNetBkpEdit, Run)
{
	const char *what = std::getenv("QELO_NETBKP_EDIT");
	if (!what)
		GTEST_SKIP()
		        << "run by NetBackupSetServerPasswd.KilledEditLeavesNoNameWithoutItsSecret";
	for (const Edit &e : kEdits) {
		if (std::string(what) == e.what) {
			ASSERT_EQ(RunEdit(e), 0);
		}
	}
}

/* An edit killed at a sample of the calls that put its files in place:
 * every listed name keeps a secret that the service takes, and the same
 * call made again ends as a call never killed does. */
TEST(NetBackupSetServerPasswd, KilledEditLeavesNoNameWithoutItsSecret)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	QELO_NEED_STRACE();
	RsyncDaemon daemon;
	const Files start = Start();
	const char *calls = "linkat,rename,renameat,renameat2";
	for (const Edit &e : kEdits) {
		const std::string env = std::string("QELO_NETBKP_EDIT=") + e.what;
		qelo::test::StracePlan plan{
		        .trace = calls, .out = "/root/trace", .children = false};
		ASSERT_EQ(qelo::test::RunSelfTraced({env}, "InnerNetBkpEdit.Run", plan), 0);
		const Files done = Read();
		int count = 0;
		for (const char *call : {"linkat", "rename", "renameat", "renameat2"})
			count += int(qelo::test::TracedCalls(ReadFile("/root/trace"), call).size());
		ASSERT_GT(count, 0);
		for (int at : qelo::test::SampleCalls(count, 3)) {
			SCOPED_TRACE(std::string(e.what) + " killed at call " + std::to_string(at) +
			             " of " + std::to_string(count));
			Put(start);
			plan.kill = calls;
			plan.when = at;
			(void) qelo::test::RunSelfTraced({env}, "InnerNetBkpEdit.Run", plan);
			ExpectEveryListedNameLogsIn(Read());
			ASSERT_EQ(RunEdit(e), 0);
			EXPECT_TRUE(Read() == done) << Read().conf << Read().secrets;
		}
		Put(start);
	}
}

/* Edits made at once, each process adding one account and removing
 * another: every call that returns 0 holds when all have returned. Each
 * added name logs in with its own secret, each removed one no more, and
 * every listed name has its secret line. */
TEST(NetBackupSetServerPasswd, EditsAtOnceLoseNoChange)
{
	if (!InSandbox()) {
		RunInside({"base", "services"});
		return;
	}
	constexpr int kEditors = 3;
	auto secret = [](const char *kind, int k) {
		return std::string("we") + kind + std::to_string(k) + "xxxxxxxx|" + kind +
		       std::to_string(k);
	};
	std::string conf = ReadFile(kConf), secrets = ReadFile(kSecrets), listed = "root";
	for (int k = 0; k < kEditors; k++) {
		listed += ",d" + std::to_string(k);
		secrets += "d" + std::to_string(k) + ":" + secret("D", k) + "\n";
	}
	conf.replace(conf.find("auth users = root"), 17, "auth users = " + listed);
	WriteFile(kConf, conf);
	WriteFile(kSecrets, secrets);
	ASSERT_EQ(chown(kSecrets, 0, 25), 0);
	ASSERT_EQ(chmod(kSecrets, 0640), 0);
	RsyncDaemon daemon;
	ASSERT_TRUE(RsyncDaemon::LogsIn("d0", secret("D", 0)));

	ASSERT_TRUE(qelo::test::InChildren(kEditors, [&](int k) {
		const std::string add = "a" + std::to_string(k), del = "d" + std::to_string(k);
		return QELONetBackupSetServerPasswd(nullptr, add.c_str(), secret("A", k).c_str(),
		                                    NETBKP_OP_ADD) == 0 &&
		       QELONetBackupSetServerPasswd(del.c_str(), nullptr, nullptr,
		                                    NETBKP_OP_DELETE) == 0;
	}));
	const std::vector<std::string> names = Listed(ReadFile(kConf));
	EXPECT_EQ(names.size(), size_t(1 + kEditors)) << ReadFile(kConf);
	for (int k = 0; k < kEditors; k++) {
		SCOPED_TRACE(k);
		const std::string add = "a" + std::to_string(k), del = "d" + std::to_string(k);
		EXPECT_NE(std::find(names.begin(), names.end(), add), names.end());
		EXPECT_TRUE(RsyncDaemon::LogsIn(add, secret("A", k)));
		EXPECT_FALSE(RsyncDaemon::LogsIn(del, secret("D", k)));
		EXPECT_THAT(ReadFile(kSecrets), Not(HasSubstr(del + ":")));
	}
	EXPECT_TRUE(RsyncDaemon::LogsIn("root", "weuc1.z104k0w|cm9vdHBhc3MA"));
}

} // namespace
