/* The FTP chroot list and the connection deny list, judged where they can
 * be by the TCP wrappers' own tools. */
#include "qelo/ftp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::RunInside;
using qelo::test::Sandbox;
using qelo::test::TempDir;
using qelo::test::WriteFile;

constexpr char kList[] = "/usr/qelo/etc/ftpchroot.conf";
constexpr char kDeny[] = "/etc/hosts.deny";

struct List {
	PSLIBSZLIST p;
	explicit List(std::initializer_list<const char *> items) : p(PslSLIBSzListAlloc(512))
	{
		for (const char *s : items)
			EXPECT_GE(SLIBSzListPush(&p, s), 0);
	}
	~List() { SLIBSzListFree(p); }
	std::vector<std::string> Items() const
	{
		std::vector<std::string> out;
		for (int i = 0; i < p->nItem; i++)
			out.emplace_back(SzSLIBSzListGet(p, i));
		return out;
	}
};

using Names = std::vector<std::string>;

/* No temporary sibling is left beside the list. */
void ExpectNoTemporary()
{
	auto r = std::system("ls /usr/qelo/etc | grep -q 'ftpchroot.conf.'");
	EXPECT_NE(WEXITSTATUS(r), 0) << "a temporary copy was left";
}

TEST(FTPChrootList, AddKeepsNamesAndModeAndTakesOnlyNewOnes)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunInside(sb);
		return;
	}
	/* Missing: created in place with the names in list order. */
	(void) unlink(kList);
	List first{"bob", "DOM\\eve"};
	ASSERT_EQ(QELOFTPAddChrootUser(first.p), 0);
	EXPECT_EQ(ReadFile(kList), "bob\nDOM\\eve\n");

	WriteFile(kList, "# confined users\nbob\n\nalice");
	ASSERT_EQ(chmod(kList, 0640), 0);
	List add{"Bob", "carol"};
	ASSERT_EQ(QELOFTPAddChrootUser(add.p), 0);
	EXPECT_EQ(ReadFile(kList), "bob\nalice\ncarol\n");
	EXPECT_EQ(add.Items(), Names{"carol"});
	struct stat st;
	ASSERT_EQ(stat(kList, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0640u);
	ExpectNoTemporary();

	/* A name with a line feed would become two names. */
	List bad{"dave", "mallory\nroot"};
	EXPECT_EQ(QELOFTPAddChrootUser(bad.p), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kList), "bob\nalice\ncarol\n");
}

/* A link planted at the list's name is never written through: a dangling
 * one is not followed to create its target, one to a file is not replaced by
 * a copy; a hard link's other name keeps its file. */
TEST(FTPChrootList, AddNeverWritesThroughALinkAtTheList)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunInside(sb);
		return;
	}
	const char *target = "/usr/qelo/etc/target";
	struct {
		const char *name;
		int (*plant)(const char *, const char *);
		bool dangling;
	} cases[] = {{"DanglingLink", symlink, true},
	             {"SymbolicLink", symlink, false},
	             {"HardLink", link, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		(void) unlink(kList);
		(void) unlink(target);
		if (!c.dangling)
			WriteFile(target, "bob\n");
		ASSERT_EQ(c.plant(target, kList), 0);
		List add{"carol"};
		EXPECT_EQ(QELOFTPAddChrootUser(add.p), c.plant == link ? 0 : -1);
		EXPECT_EQ(ReadFile(target), c.dangling ? "" : "bob\n");
		EXPECT_EQ(std::filesystem::exists(target), !c.dangling);
		if (c.plant == link) {
			EXPECT_EQ(ReadFile(kList), "bob\ncarol\n");
		}
		ExpectNoTemporary();
	}
}

/* A list that exists but cannot be read is never taken for a missing one:
 * creating it anew would drop every confined user. */
TEST(FTPChrootList, AddNeverTruncatesAnUnreadableList)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunInside(sb);
		return;
	}
	WriteFile(kList, "bob\nalice\n");
	ASSERT_EQ(chown(kList, 65534, 65534), 0);
	ASSERT_EQ(chmod(kList, 0200), 0); /* its owner may write it, not read it */
	pid_t pid = fork();
	if (pid == 0) {
		if (setgid(65534) != 0 || setuid(65534) != 0)
			_exit(10);
		List add{"carol"};
		int rc = QELOFTPAddChrootUser(add.p);
		_exit(rc == -1 && SLIBErrGet() == ERR_OPEN_FAILED ? 0 : 11);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_EQ(ReadFile(kList), "bob\nalice\n");
}

TEST(FTPChrootList, FullDiskLeavesTheListAsItWas)
{
	if (!InSandbox()) {
		Sandbox sb;
		sb.Write("/tmpfs", "/usr/qelo/etc 8192\n");
		RunInside(sb);
		return;
	}
	std::string names;
	for (int i = 0; names.size() < 3500; i++)
		names += "user" + std::to_string(i) + "\n";
	WriteFile(kList, names);
	List add{};
	for (int i = 0; i < 100; i++)
		ASSERT_GE(SLIBSzListPush(&add.p, ("newcomer" + std::to_string(i)).c_str()), 0);
	EXPECT_EQ(QELOFTPAddChrootUser(add.p), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_WRITE_FAILED);
	EXPECT_EQ(ReadFile(kList), names);
	ExpectNoTemporary();
}

TEST(FTPChrootList, DeleteAndEnumerate)
{
	if (!InSandbox()) {
		Sandbox sb;
		RunInside(sb);
		return;
	}
	/* Missing list: nothing to delete, nothing listed. */
	(void) unlink(kList);
	List none{"bob"};
	EXPECT_EQ(QELOFTPDeleteChrootUser(none.p), 0);
	List empty{};
	EXPECT_EQ(QELOFTPEnumChrootUser(&empty.p), 0);

	WriteFile(kList, "#c\nzed\nBob\nDOM\\eve\n\nalice\ncarol");
	List gone{"bob", "CAROL", "nobody"};
	ASSERT_EQ(QELOFTPDeleteChrootUser(gone.p), 0);
	EXPECT_EQ(ReadFile(kList), "zed\nDOM\\eve\nalice\n");
	EXPECT_EQ(gone.Items(), (Names{"bob", "CAROL", "nobody"}));
	ExpectNoTemporary();

	WriteFile(kList, "zed\nDOM\\eve\nAlice\nbob\n");
	const struct {
		const char *enabled;
		Names want;
	} cases[] = {
	        {"no", {"Alice", "bob", "held", "zed"}},
	        {"yes", {"Alice", "bob", "held", "zed", "DOM\\eve"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.enabled);
		WriteFile("/etc/qeloinfo.conf",
		          std::string("enableduserhome=\"") + c.enabled + "\"\n");
		List got{"held"};
		EXPECT_EQ(QELOFTPEnumChrootUser(&got.p), static_cast<int>(c.want.size()));
		EXPECT_EQ(got.Items(), c.want);
		EXPECT_EQ(got.p->sortType, SZLIST_SORT_NONE);
	}
}

/* Programs that add and remove names at once lose none of the others':
 * each writer reads the list and replaces it under the lock of the account
 * files. */
TEST(FTPChrootList, ConcurrentWritersLoseNoName)
{
	QELO_RUN_IN_SANDBOX("base");
	constexpr int kWriters = 4, kAdds = 25, kGone = 5;
	auto name = [](int writer, int i) {
		return std::to_string(writer) + "-" + std::to_string(i);
	};
	std::string start;
	for (int w = 0; w < kWriters; w++)
		for (int i = 0; i < kGone; i++)
			start += "old" + name(w, i) + "\n";
	WriteFile(kList, start);
	ASSERT_TRUE(qelo::test::InChildren(kWriters, [&](int w) {
		bool ok = true;
		for (int i = 0; i < kAdds; i++) {
			List add{name(w, i).c_str()};
			ok = QELOFTPAddChrootUser(add.p) == 0 && ok;
			if (i < kGone) {
				List gone{("old" + name(w, i)).c_str()};
				ok = QELOFTPDeleteChrootUser(gone.p) == 0 && ok;
			}
		}
		return ok;
	}));
	Names want, got;
	for (int w = 0; w < kWriters; w++)
		for (int i = 0; i < kAdds; i++)
			want.push_back(name(w, i));
	List all{};
	ASSERT_EQ(QELOFTPEnumChrootUser(&all.p), kWriters * kAdds);
	got = all.Items();
	std::sort(want.begin(), want.end());
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, want);
}

/* Removals from four processes at once: each reads the file and renames
 * its copy over it, so one that read before another's rename would put
 * back the lines the other removed, while both report them removed. */
TEST(ConnSecurityDenyIP, ConcurrentRemovalsLoseNoLine)
{
	QELO_RUN_IN_SANDBOX("base");
	constexpr int kWriters = 4, kEach = 25;
	auto address = [](int n) { return "10.1.0." + std::to_string(n + 1); };
	std::string deny;
	for (int n = 0; n < kWriters * kEach; n++)
		deny += "sshd: " + address(n) + "\n";
	WriteFile(kDeny, deny + "ALL: 10.9.9.9\n");
	ASSERT_TRUE(qelo::test::InChildren(kWriters, [&](int w) {
		bool ok = true;
		for (int i = 0; i < kEach; i++) {
			List gone{address(w * kEach + i).c_str()};
			ok = ConnSecurityDenyIPDelete(gone.p) == 1 && ok;
		}
		return ok;
	}));
	EXPECT_EQ(ReadFile(kDeny), "ALL: 10.9.9.9\n");
}

/* What the TCP wrappers decide for a client of a daemon under a deny file. */
std::string Access(const std::string &deny, const char *daemon, const char *client)
{
	TempDir dir;
	WriteFile(dir.Path("hosts.deny"), deny);
	WriteFile(dir.Path("hosts.allow"), "");
	std::string cmd = "cd " + dir.path() + " && tcpdmatch -d " + daemon + " " + client +
	                  " 2>&1 | grep '^access:'";
	std::string out;
	if (FILE *p = popen(cmd.c_str(), "r")) {
		char buf[256];
		while (fgets(buf, sizeof(buf), p))
			out += buf;
		pclose(p);
	}
	if (out.find("denied") != std::string::npos)
		return "denied";
	return out.find("granted") != std::string::npos ? "granted" : out;
}

constexpr char kDenyFile[] = "# vsftpd: 10.0.0.9\n"
                             "vsftpd: 10.0.0.5\n"
                             "sshd : 10.0.0.5 : deny\n"
                             "  # sshd: 10.0.0.6\n"
                             "vsftpd: 10.0.0.7 \n"
                             "vsftpd: 10.0.0.8\n"
                             "\n"
                             "vsftpd: deny.example\n"
                             "ALL: 10.1.0.0/255.255.0.0\n"
                             "vsftpd: 192.168.1.\n"
                             "vsftpd: 010.0.0.11\n"
                             "vsftpd\n";

TEST(ConnSecurityDenyIP, EnumerateAndRemoveAsTheWrappersRead)
{
	if (!InSandbox()) {
		/* The fixture means what the test assumes. */
		EXPECT_EQ(Access(kDenyFile, "sshd", "10.0.0.6"), "denied");
		EXPECT_EQ(Access(kDenyFile, "vsftpd", "10.0.0.9"), "granted");
		/* A network, and a text that names no client: a plain parser
		 * takes the one for an address and the other for 8.0.0.11. */
		EXPECT_EQ(Access(kDenyFile, "vsftpd", "192.168.1.20"), "denied");
		for (const char *client : {"10.0.0.11", "8.0.0.11"})
			EXPECT_EQ(Access(kDenyFile, "vsftpd", client), "granted") << client;
		Sandbox sb;
		sb.Write(kDeny, kDenyFile);
		RunInside(sb);
		std::string after = sb.Read(kDeny);
		EXPECT_EQ(after, "# vsftpd: 10.0.0.9\n"
		                 "vsftpd: 10.0.0.8\n"
		                 "\n"
		                 "vsftpd: deny.example\n"
		                 "ALL: 10.1.0.0/255.255.0.0\n"
		                 "vsftpd: 192.168.1.\n"
		                 "vsftpd: 010.0.0.11\n"
		                 "vsftpd\n");
		for (const char *client : {"10.0.0.5", "10.0.0.6", "10.0.0.7"})
			EXPECT_EQ(Access(after, "sshd", client), "granted") << client;
		EXPECT_EQ(Access(after, "vsftpd", "10.0.0.8"), "denied");
		EXPECT_EQ(Access(after, "vsftpd", "10.1.2.3"), "denied");
		EXPECT_EQ(Access(after, "vsftpd", "192.168.1.20"), "denied");
		TempDir dir;
		WriteFile(dir.Path("hosts.deny"), after);
		WriteFile(dir.Path("hosts.allow"), "");
		EXPECT_EQ(std::system(
		                  ("cd " + dir.path() + " && tcpdchk -d >/dev/null 2>&1").c_str()),
		          0);
		return;
	}
	List got{};
	ASSERT_EQ(ConnSecurityDenyIPEnum(&got.p), 5);
	EXPECT_EQ(got.Items(), (Names{"10.0.0.5", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}));

	/* Nothing to remove: the file is not rewritten. */
	struct stat before, now;
	ASSERT_EQ(stat(kDeny, &before), 0);
	List other{"10.9.9.9", "deny"};
	EXPECT_EQ(ConnSecurityDenyIPDelete(other.p), 0);
	ASSERT_EQ(stat(kDeny, &now), 0);
	EXPECT_EQ(now.st_ino, before.st_ino);

	List gone{"10.0.0.5", "10.0.0.6", "10.0.0.7"};
	EXPECT_EQ(ConnSecurityDenyIPDelete(gone.p), 4);
	int r = std::system("ls /etc | grep -q '^hosts.deny.'");
	EXPECT_NE(WEXITSTATUS(r), 0) << "a temporary was left";

	/* A missing deny file is a failure for both. */
	ASSERT_EQ(rename(kDeny, "/etc/hosts.deny.keep"), 0);
	EXPECT_EQ(ConnSecurityDenyIPEnum(&got.p), -1);
	EXPECT_EQ(ConnSecurityDenyIPDelete(gone.p), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
	ASSERT_EQ(rename("/etc/hosts.deny.keep", kDeny), 0);
}

/* A rewrite keeps every other line whole, the file's mode and owner, and
 * never writes through a name planted beside the file. A line holding a NUL
 * byte is read by the wrappers as its text up to the NUL, and past a long
 * enough tail as a rule of its own: cut at the NUL, it would take the next
 * line in. */
TEST(ConnSecurityDenyIP, RemovalKeepsLinesModeAndPlantedNames)
{
	const std::string nul_line =
	        std::string("vsftpd: 10.0.0.9\0", 17) + std::string(4000, 'x') + "\n";
	const std::string before = nul_line + "vsftpd: 10.0.0.5\nvsftpd: 10.0.0.8\n";
	const std::string want = nul_line + "vsftpd: 10.0.0.8\n";
	if (!InSandbox()) {
		EXPECT_EQ(Access(before, "vsftpd", "10.0.0.8"), "denied");
		Sandbox sb;
		sb.Write(kDeny, before, 0600);
		sb.Write("/etc/victim", "precious\n");
		RunInside(sb);
		std::string after = sb.Read(kDeny);
		EXPECT_TRUE(after == want) << "the kept lines changed"; /* 4 KB of line */
		EXPECT_EQ(Access(after, "vsftpd", "10.0.0.8"), "denied");
		EXPECT_EQ(Access(after, "vsftpd", "10.0.0.5"), "granted");
		EXPECT_EQ(sb.Read("/etc/victim"), "precious\n");
		return;
	}
	ASSERT_EQ(chown(kDeny, 65534, 65534), 0);
	ASSERT_EQ(symlink("/etc/victim", "/etc/hosts.deny.tmp"), 0);
	List gone{"10.0.0.5"};
	EXPECT_EQ(ConnSecurityDenyIPDelete(gone.p), 1);
	EXPECT_EQ(qelo::test::ModeOwner(kDeny), "600 65534 65534");
	struct stat st;
	ASSERT_EQ(lstat(kDeny, &st), 0);
	EXPECT_TRUE(S_ISREG(st.st_mode));
}

/* A rule line longer than a read's buffer is one rule to the wrappers: the
 * text past the buffer's end names no client of its own, however much it
 * looks like a rule. */
TEST(ConnSecurityDenyIP, ALongLineNamesOnlyTheClientAtItsStart)
{
	const std::string head = "ALL: 10.0.0.99 : spawn (/bin/echo ", tail = " X: 10.0.0.12\n";
	const std::string deny = head + std::string(1052 - head.size() - tail.size(), 'a') + tail +
	                         "vsftpd: 10.0.0.5\n";
	if (!InSandbox()) {
		EXPECT_EQ(Access(deny, "vsftpd", "10.0.0.99"), "denied");
		EXPECT_EQ(Access(deny, "vsftpd", "10.0.0.12"), "granted");
		EXPECT_EQ(Access(deny, "vsftpd", "10.0.0.5"), "denied");
		Sandbox sb;
		sb.Write(kDeny, deny);
		RunInside(sb);
		return;
	}
	List got{};
	EXPECT_EQ(ConnSecurityDenyIPEnum(&got.p), 2);
	EXPECT_EQ(got.Items(), (Names{"10.0.0.99", "10.0.0.5"}));
}

TEST(ConnSecurityDenyIP, KeepsALineWithANulByteWhole)
{
	if (!InSandbox()) {
		Sandbox sb;
		const std::string kept("ALL: 10.0.0.1\0ALL: 10.0.0.2\n", 28);
		sb.Write(kDeny, "ALL: 10.0.0.5\n" + kept + "ALL: 10.0.0.3\n");
		RunInside(sb);
		EXPECT_EQ(sb.Read(kDeny), kept + "ALL: 10.0.0.3\n");
		return;
	}
	List gone{"10.0.0.5"};
	EXPECT_EQ(ConnSecurityDenyIPDelete(gone.p), 1);
}

} // namespace
