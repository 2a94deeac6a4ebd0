#include "toolkit/replace.h"
#include "toolkit/single_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/kill_point.h"
#include "support/process.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::NamesIn;
using qelo::test::ReadFile;
using qelo::test::WriteFile;
using Step = slib::FileReplace::Step;

const std::string kOld = "old=1\nkeep=2\n";
const std::string kNew = "new=1\n";

mode_t ModeOf(const std::string &path)
{
	struct stat st = {};
	(void) lstat(path.c_str(), &st);
	return st.st_mode & 07777;
}

int Replace(const std::string &path, const char *tmp, const std::string &content)
{
	slib::FileReplace file;
	if (file.Begin(path.c_str(), tmp) != 0)
		return -1;
	return file.Write(content) == 0 ? file.Commit() : -1;
}

TEST(FileReplace, KeepsTheReplacedFilesModeAndLeavesNoSibling)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	WriteFile(path, kOld);
	ASSERT_EQ(chmod(path.c_str(), 0640), 0);
	ASSERT_EQ(Replace(path, nullptr, kNew), 0);
	EXPECT_EQ(ReadFile(path), kNew);
	EXPECT_EQ(ModeOf(path), 0640u);
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});

	/* A file that was missing gets what creating it would give, or the
	 * caller's mode. */
	const std::string fresh = dir.Path("fresh");
	mode_t mask = umask(022);
	ASSERT_EQ(Replace(fresh, nullptr, kNew), 0);
	EXPECT_EQ(ModeOf(fresh), 0644u);
	slib::FileReplace file;
	ASSERT_EQ(file.Begin(dir.Path("secret").c_str()), 0);
	file.SetMode(0600);
	ASSERT_EQ(file.Printf("%s=%d\n", "k", 1), 0);
	ASSERT_EQ(file.Commit(), 0);
	/* A writer whose file is always made anew ignores the old mode. */
	slib::FileReplace anew;
	ASSERT_EQ(anew.Begin(path.c_str()), 0);
	anew.SetNewFile();
	ASSERT_EQ(anew.Commit(), 0);
	EXPECT_EQ(ModeOf(path), 0644u);
	umask(mask);
	EXPECT_EQ(ModeOf(dir.Path("secret")), 0600u);
	EXPECT_EQ(ReadFile(dir.Path("secret")), "k=1\n");
}

TEST(FileReplace, FixedSiblingNeverWritesThroughWhatStandsThere)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	const std::string tmp = dir.Path("conf.tmp");
	const std::string victim = dir.Path("victim");
	struct Case {
		const char *what;
		void (*plant)(const std::string &tmp, const std::string &victim);
		bool ok;
	} cases[] = {
	        {"stale file", [](const std::string &t, const std::string &) { WriteFile(t, "x"); },
	         true},
	        {"hard link",
	         [](const std::string &t, const std::string &v) {
		         ASSERT_EQ(link(v.c_str(), t.c_str()), 0);
	         },
	         true},
	        {"symbolic link",
	         [](const std::string &t, const std::string &v) {
		         ASSERT_EQ(symlink(v.c_str(), t.c_str()), 0);
	         },
	         true},
	        {"folder",
	         [](const std::string &t, const std::string &) {
		         ASSERT_EQ(mkdir(t.c_str(), 0700), 0);
	         },
	         false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		WriteFile(path, kOld);
		WriteFile(victim, "victim\n");
		c.plant(tmp, victim);
		slib::FileReplace file;
		int rc = file.Begin(path.c_str(), tmp.c_str());
		if (rc == 0)
			rc = file.Write(kNew) == 0 ? file.Commit() : -1;
		EXPECT_EQ(rc == 0, c.ok);
		EXPECT_EQ(ReadFile(path), c.ok ? kNew : kOld);
		EXPECT_EQ(ReadFile(victim), "victim\n");
		EXPECT_EQ(file.Failed(), c.ok ? Step::kNone : Step::kCreate);
		(void) rmdir(tmp.c_str());
		EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"conf", "victim"}));
	}
}

TEST(FileReplace, FailuresAndAbandonLeaveTheFileAsItWas)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	WriteFile(path, kOld);
	{
		slib::FileReplace file;
		ASSERT_EQ(file.Begin(path.c_str()), 0);
		ASSERT_EQ(file.Write(kNew), 0);
	}
	EXPECT_EQ(ReadFile(path), kOld);
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});

	/* A file that appeared after the start is not replaced on request. */
	const std::string late = dir.Path("late");
	slib::FileReplace file;
	ASSERT_EQ(file.Begin(late.c_str()), 0);
	ASSERT_EQ(file.Write(kNew), 0);
	WriteFile(late, kOld);
	EXPECT_EQ(file.Commit(true), -1);
	EXPECT_EQ(file.Failed(), Step::kRename);
	EXPECT_EQ(ReadFile(late), kOld);

	/* A folder in the file's place: the rename fails, the sibling goes. */
	const std::string folder = dir.Path("folder");
	ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
	ASSERT_EQ(file.Begin(folder.c_str()), 0);
	EXPECT_EQ(file.Commit(), -1);
	EXPECT_EQ(file.Failed(), Step::kRename);
	EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"conf", "folder", "late"}));

	EXPECT_EQ(file.Begin(dir.Path("missing/conf").c_str()), -1);
	EXPECT_EQ(file.Failed(), Step::kCreate);
	EXPECT_EQ(errno, ENOENT);
}

TEST(FileReplace, SealedSiblingWaitsWholeForItsRename)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf"), tmp = dir.Path("conf.tmp");
	WriteFile(path, kOld);
	ASSERT_EQ(chmod(path.c_str(), 0640), 0);
	slib::FileReplace file;
	ASSERT_EQ(file.Begin(path.c_str(), tmp.c_str()), 0);
	ASSERT_EQ(file.Printf("%s", kNew.c_str()), 0);
	ASSERT_EQ(file.Seal(), 0);
	/* Flushed, with its final mode, beside the untouched file. */
	EXPECT_EQ(ReadFile(tmp), kNew);
	EXPECT_EQ(ModeOf(tmp), 0640u);
	EXPECT_EQ(ReadFile(path), kOld);
	const struct stat sealed = file.Sealed();
	EXPECT_EQ(sealed.st_mode & 07777, 0640u);
	ASSERT_EQ(file.Rename(), 0);
	struct stat st = {};
	ASSERT_EQ(stat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_ino, sealed.st_ino);
	EXPECT_EQ(st.st_mtim.tv_sec, sealed.st_mtim.tv_sec);
	EXPECT_EQ(st.st_mtim.tv_nsec, sealed.st_mtim.tv_nsec);
	EXPECT_EQ(ReadFile(path), kNew);
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});

	/* Abandoned after its seal the sibling goes; kept, it outlives the
	 * object under the name the writer still gives, and a rename asked
	 * for after all fails without touching it. */
	for (bool keep : {false, true}) {
		SCOPED_TRACE(keep ? "kept" : "abandoned");
		WriteFile(path, kOld);
		{
			slib::FileReplace sealed_only;
			ASSERT_EQ(sealed_only.Begin(path.c_str(), tmp.c_str()), 0);
			ASSERT_EQ(sealed_only.Write(kNew), 0);
			ASSERT_EQ(sealed_only.Seal(), 0);
			if (keep) {
				sealed_only.Keep();
				EXPECT_EQ(sealed_only.Rename(), -1);
				EXPECT_EQ(sealed_only.Failed(), Step::kRename);
				EXPECT_EQ(std::string(sealed_only.TmpPath()), tmp);
			}
		}
		EXPECT_EQ(ReadFile(path), kOld);
		EXPECT_EQ(NamesIn(dir.path()), keep ? (std::vector<std::string>{"conf", "conf.tmp"})
		                                    : std::vector<std::string>{"conf"});
		if (keep) {
			EXPECT_EQ(ReadFile(tmp), kNew);
		}
	}
}

TEST(FileReplace, LinkAtTheFileIsRefusedAndAHardLinksFileKeptApart)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf"), victim = dir.Path("victim");
	/* A symbolic link, dangling or to a private file, is neither written
	 * through nor replaced by a copy with the umask's mode. */
	for (bool dangling : {true, false}) {
		SCOPED_TRACE(dangling ? "dangling link" : "link to a file");
		(void) unlink(victim.c_str());
		if (!dangling) {
			WriteFile(victim, "victim\n");
			ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
		}
		ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
		slib::FileReplace file;
		EXPECT_EQ(file.Begin(path.c_str()), -1);
		EXPECT_EQ(errno, ELOOP);
		EXPECT_EQ(file.Failed(), Step::kCreate);
		struct stat st = {};
		ASSERT_EQ(lstat(path.c_str(), &st), 0);
		EXPECT_TRUE(S_ISLNK(st.st_mode));
		EXPECT_EQ(ReadFile(victim), dangling ? "" : "victim\n");
		ASSERT_EQ(unlink(path.c_str()), 0);
	}
	/* A hard link: the name gets the new file, the other name keeps the old. */
	ASSERT_EQ(link(victim.c_str(), path.c_str()), 0);
	ASSERT_EQ(Replace(path, nullptr, kNew), 0);
	EXPECT_EQ(ReadFile(path), kNew);
	EXPECT_EQ(ReadFile(victim), "victim\n");
	EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(FileReplace, ReusedObjectStartsEachFileWithItsOwnSettings)
{
	qelo::test::TempDir dir;
	const std::string first = dir.Path("first"), second = dir.Path("second");
	WriteFile(first, kOld);
	WriteFile(second, kOld);
	ASSERT_EQ(chmod(second.c_str(), 0640), 0);
	const mode_t mask = umask(022);
	slib::FileReplace file;
	/* A mode, then a new file's settings: neither carries over. */
	ASSERT_EQ(file.Begin(first.c_str()), 0);
	file.SetMode(0600);
	ASSERT_EQ(file.Commit(), 0);
	ASSERT_EQ(file.Begin(dir.Path("fresh").c_str()), 0);
	ASSERT_EQ(file.Commit(), 0);
	ASSERT_EQ(file.Begin(first.c_str()), 0);
	file.SetNewFile();
	ASSERT_EQ(file.Commit(), 0);
	ASSERT_EQ(file.Begin(second.c_str()), 0);
	ASSERT_EQ(file.Write(kNew), 0);
	ASSERT_EQ(file.Commit(), 0);
	umask(mask);
	EXPECT_EQ(ModeOf(dir.Path("fresh")), 0644u);
	EXPECT_EQ(ModeOf(first), 0644u);
	EXPECT_EQ(ModeOf(second), 0640u);
	EXPECT_EQ(ReadFile(second), kNew);
}

/* Two writers of one fixed sibling name without the family's lock: the
 * second removes the first's sibling and makes its own. The first must not
 * rename the second's half-written file into place, nor remove it. */
TEST(FileReplace, SecondWritersSiblingIsNeitherRenamedNorRemoved)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf"), tmp = dir.Path("conf.tmp");
	WriteFile(path, kOld);
	for (bool sealed : {true, false}) {
		SCOPED_TRACE(sealed ? "sealed first" : "abandoned first");
		slib::FileReplace second;
		{
			slib::FileReplace first;
			ASSERT_EQ(first.Begin(path.c_str(), tmp.c_str()), 0);
			ASSERT_EQ(first.Write("first\n"), 0);
			if (sealed) {
				ASSERT_EQ(first.Seal(), 0);
			}
			ASSERT_EQ(second.Begin(path.c_str(), tmp.c_str()), 0);
			ASSERT_EQ(second.Write("half"), 0);
			if (sealed) {
				EXPECT_EQ(first.Rename(), -1);
				EXPECT_EQ(errno, ESTALE);
				EXPECT_EQ(first.Failed(), Step::kRename);
			}
		}
		EXPECT_EQ(ReadFile(path), kOld);
		ASSERT_EQ(second.Write(kNew), 0);
		ASSERT_EQ(second.Commit(), 0);
		EXPECT_EQ(ReadFile(path), "half" + kNew);
		WriteFile(path, kOld);
	}
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});
}

/* A process started with a standard descriptor closed: the sibling must not
 * take its number, or a stray write to it (a printf) lands in the file. */
TEST(FileReplace, SiblingNeverTakesAStandardDescriptor)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	for (int standard : {0, 1, 2}) {
		SCOPED_TRACE(standard);
		WriteFile(path, kOld);
		EXPECT_TRUE(qelo::test::InChild([&] {
			(void) close(standard);
			slib::FileReplace file;
			if (file.Begin(path.c_str()) != 0 || file.Write(kNew) != 0)
				return false;
			(void) !write(standard, "stray\n", 6);
			return file.Commit() == 0;
		}));
		EXPECT_EQ(ReadFile(path), kNew);
	}
}

/* The next writer removes the siblings of writers that are gone, never a
 * live writer's: it stays (named, for the look), and that writer still
 * finishes. */
TEST(FileReplace, LiveWritersSiblingIsKept)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	WriteFile(path, kOld);
	int go[2], ready[2];
	ASSERT_EQ(pipe(go), 0);
	ASSERT_EQ(pipe(ready), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		slib::FileReplace file;
		char c = 0;
		bool ok = file.Begin(path.c_str()) == 0 && file.Write("live\n") == 0 &&
		          file.Name() == 0 && write(ready[1], "r", 1) == 1 &&
		          read(go[0], &c, 1) == 1 && file.Commit() == 0;
		_exit(ok ? 0 : 1);
	}
	char c = 0;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	ASSERT_EQ(Replace(path, nullptr, kNew), 0);
	EXPECT_EQ(NamesIn(dir.path()).size(), 2u);
	ASSERT_EQ(write(go[1], "g", 1), 1);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(ReadFile(path), "live\n");
	for (int fd : {go[0], go[1], ready[0], ready[1]})
		close(fd);
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});
}

/* Names beside a file that a person or another program may give: the
 * writers of the file take none of them for a sibling of their own. */
TEST(FileReplace, TakesNothingElseForASibling)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	const std::vector<std::string> regular = {"conf.20240101.backup",
	                                          "conf.4194999.oldcfg",
	                                          "conf.99999999.saved1",
	                                          "conf.2024.backup",
	                                          "conf.1.abcdef",
	                                          "conf.tmp",
	                                          ".conf.swp",
	                                          ".conf.qelo-new.abc",
	                                          ".conf.qelo-new.abcdefg",
	                                          ".conf2.qelo-new.abcdef"};
	for (const std::string &name : regular)
		WriteFile(dir.Path(name), "a person's\n");
	/* At the sibling's own form, only a regular file is one. */
	const std::string link = dir.Path(".conf.qelo-new.Linked"),
	                  fifo = dir.Path(".conf.qelo-new.AFifo1"),
	                  folder = dir.Path(".conf.qelo-new.Folder");
	ASSERT_EQ(symlink(dir.Path("conf.tmp").c_str(), link.c_str()), 0);
	ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
	ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
	WriteFile(path, kOld);
	for (int i = 0; i < 2; i++)
		ASSERT_EQ(Replace(path, nullptr, kNew), 0);
	for (const std::string &name : regular)
		EXPECT_EQ(ReadFile(dir.Path(name)), "a person's\n") << name;
	for (const std::string &name : {link, fifo, folder}) {
		struct stat st = {};
		EXPECT_EQ(lstat(name.c_str(), &st), 0) << name;
	}
	EXPECT_EQ(NamesIn(dir.path()).size(), regular.size() + 4);
}

/* A sibling is private until just before its rename, and one that its
 * writer left (killed, or let go) is the next writer's to remove, whatever
 * process id it had: after a restart the rerun may have the same one. */
TEST(FileReplace, LeftSiblingIsPrivateAndRemovedWhateverItsProcess)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	WriteFile(path, kOld);
	ASSERT_EQ(chmod(path.c_str(), 0644), 0);
	auto left_private = [&] {
		std::vector<std::string> names = NamesIn(dir.path());
		EXPECT_EQ(names.size(), 2u);
		for (const std::string &name : names) {
			if (name != "conf") {
				EXPECT_EQ(ModeOf(dir.Path(name)), 0600u) << name;
			}
		}
	};
	/* A writer killed after its seal... */
	EXPECT_TRUE(qelo::test::InChild([&] {
		slib::FileReplace file;
		if (file.Begin(path.c_str()) != 0 || file.Write("secret\n") != 0 ||
		    file.Seal() != 0 || file.Name() != 0)
			return false;
		/* Killed: nothing of the writer's own runs after this. */
		bool private_copy =
		        ModeOf(file.TmpPath()) == 0600 && (file.Sealed().st_mode & 07777) == 0644;
		_exit(private_copy ? 0 : 1);
	}));
	left_private();
	/* ... and one of this very process, whose sibling the next writer
	 * removes first. */
	{
		slib::FileReplace file;
		ASSERT_EQ(file.Begin(path.c_str()), 0);
		ASSERT_EQ(file.Write("secret\n"), 0);
		file.Keep();
	}
	left_private();
	ASSERT_EQ(Replace(path, nullptr, kNew), 0);
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});
	EXPECT_EQ(ModeOf(path), 0644u);
}

/* From its creation a sibling is never more open than the file it
 * replaces (a file its owner may only read gets a sibling its owner may
 * only read), with a name of its own or a fixed one, and the file keeps
 * its mode. */
TEST(FileReplace, SiblingIsNeverWiderThanItsFile)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf"), fixed = dir.Path("conf.tmp");
	for (const mode_t mode : {0600, 0640, 0400, 0}) {
		for (const char *tmp : {static_cast<const char *>(nullptr), fixed.c_str()}) {
			SCOPED_TRACE(std::to_string(mode) + (tmp ? " fixed" : " unique"));
			WriteFile(path, kOld);
			ASSERT_EQ(chmod(path.c_str(), mode), 0);
			slib::FileReplace file;
			ASSERT_EQ(file.Begin(path.c_str(), tmp), 0);
			struct stat st;
			ASSERT_EQ(fstat(file.Fd(), &st), 0);
			EXPECT_EQ(st.st_mode & 07777 & ~mode, 0u);
			ASSERT_EQ(file.Write(kNew), 0);
			ASSERT_EQ(file.Commit(), 0);
			EXPECT_EQ(ModeOf(path), mode);
			EXPECT_EQ(ReadFile(path), kNew);
		}
	}
}

/* The bit of O_TMPFILE that O_DIRECTORY does not share. */
constexpr unsigned kTmpFileBit = 020000000;

/* Where the file system makes no file without a name, the sibling has a
 * hidden name of its own from the start: private, swept when its writer is
 * gone, and never left by one that finishes. */
TEST(FileReplace, NamedSiblingWhereNoFileWithoutANameCanBeMade)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	WriteFile(path, kOld);
	EXPECT_TRUE(
	        qelo::test::WithFailingSyscallFlag(__NR_openat, 2, kTmpFileBit, EOPNOTSUPP, [&] {
		        EXPECT_TRUE(qelo::test::InChild([&] {
			        slib::FileReplace file;
			        if (file.Begin(path.c_str()) != 0 || file.Write("secret\n") != 0)
				        return false;
			        _exit(0); /* killed, its sibling left */
		        }));
		        std::vector<std::string> names = NamesIn(dir.path());
		        EXPECT_EQ(names.size(), 2u);
		        EXPECT_EQ(names[0].rfind(".conf.qelo-new.", 0), 0u) << names[0];
		        EXPECT_EQ(ModeOf(dir.Path(names[0])), 0600u);
		        slib::FileReplace file;
		        EXPECT_EQ(file.Begin(path.c_str()), 0);
		        EXPECT_EQ(std::string(file.TmpPath()).rfind(dir.Path(".conf.qelo-new."), 0),
		                  0u);
		        EXPECT_EQ(NamesIn(dir.path()).size(),
		                  2u); /* its own, the dead one's gone */
		        EXPECT_EQ(file.Write(kNew), 0);
		        EXPECT_EQ(file.Commit(), 0);
		        return !::testing::Test::HasFailure();
	        }));
	EXPECT_EQ(ReadFile(path), kNew);
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});
}

/* The mode of a file never depends on the writer's umask: a rewritten file
 * keeps its own, a new one gets the one its writer names, or 0644. */
TEST(FileReplace, ModesDoNotDependOnTheUmask)
{
	for (mode_t mask : {0000, 0022, 0077}) {
		SCOPED_TRACE(mask);
		qelo::test::TempDir dir;
		const std::string kept = dir.Path("kept");
		WriteFile(kept, kOld);
		ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
		const mode_t old = umask(mask);
		EXPECT_EQ(Replace(kept, nullptr, kNew), 0);
		EXPECT_EQ(Replace(dir.Path("fresh"), nullptr, kNew), 0);
		EXPECT_EQ(Replace(dir.Path("fixed"), dir.Path("fixed.tmp").c_str(), kNew), 0);
		slib::FileReplace file;
		EXPECT_EQ(file.Begin(dir.Path("secret").c_str()), 0);
		file.SetMode(0600);
		EXPECT_EQ(file.Commit(), 0);
		/* Files made in place by the checked opens (a log, a status
		 * file, a lock) likewise; one that stood there keeps its mode. */
		struct stat st;
		for (const char *name : {"log", "kept"}) {
			int fd = slib::SLIBIOpenSingle(dir.Path(name).c_str(),
			                               O_WRONLY | O_APPEND | O_CREAT, &st);
			EXPECT_GE(fd, 0) << name;
			close(fd);
		}
		close(slib::SLIBIOpenRegular(dir.Path("lock").c_str(), O_RDONLY | O_CREAT, 0600));
		umask(old);
		EXPECT_EQ(ModeOf(dir.Path("log")), 0644u);
		EXPECT_EQ(ModeOf(dir.Path("lock")), 0600u);
		EXPECT_EQ(ModeOf(kept), 0640u);
		EXPECT_EQ(ModeOf(dir.Path("fresh")), 0644u);
		EXPECT_EQ(ModeOf(dir.Path("fixed")), 0644u);
		EXPECT_EQ(ModeOf(dir.Path("secret")), 0600u);
	}
}

/* A sibling left by an earlier process of this very id (before a reboot,
 * or in another process-id namespace) goes; this process's own writer,
 * holding its sibling, keeps it through a second writer's Begin. */
TEST(FileReplace, SiblingOfAnEarlierProcessWithThisIdIsRemoved)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf");
	WriteFile(path, kOld);
	const std::string left = dir.Path(".conf.qelo-new.AbC123");
	WriteFile(left, kNew);
	slib::FileReplace first;
	ASSERT_EQ(first.Begin(path.c_str()), 0);
	EXPECT_FALSE(std::filesystem::exists(left));
	ASSERT_EQ(first.Name(), 0);
	const std::string mine = first.TmpPath();
	ASSERT_EQ(Replace(path, nullptr, kNew), 0);
	EXPECT_TRUE(std::filesystem::exists(mine));
	ASSERT_EQ(first.Write("first\n"), 0);
	ASSERT_EQ(first.Commit(), 0);
	EXPECT_EQ(ReadFile(path), "first\n");
	EXPECT_EQ(NamesIn(dir.path()), std::vector<std::string>{"conf"});
}

/* The child of the kill-point test: one replace with the fixed sibling, or
 * with a unique one; or, split, two files sealed first and renamed after, as
 * a writer of a set. */
enum class Mode { kFixed, kUnique, kSplit };

int RunReplacer(const std::string &path, Mode mode)
{
	if (mode != Mode::kSplit)
		return Replace(path, mode == Mode::kFixed ? (path + ".tmp").c_str() : nullptr,
		               kNew);
	const std::string paths[] = {path, path + "2"};
	slib::FileReplace files[2];
	for (int i = 0; i < 2; i++) {
		if (files[i].Begin(paths[i].c_str(), (paths[i] + ".tmp").c_str()) != 0 ||
		    files[i].Write(kNew) != 0 || files[i].Seal() != 0)
			return -1;
	}
	for (slib::FileReplace &file : files) {
		if (file.Rename() != 0)
			return -1;
	}
	return 0;
}

TEST(FileReplace, KilledAtAnyOfItsCallsLeavesTheOldOrTheNewFileWhole)
{
	if (const char *path = std::getenv("QELO_TEST_REPLACE_PATH"))
		_exit(RunReplacer(path, Mode(std::atoi(std::getenv("QELO_TEST_REPLACE_MODE")))) == 0
		              ? 0
		              : 1);
	QELO_NEED_STRACE();
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf"), second = dir.Path("conf2");
	const std::vector<const char *> all = {"unlink", "openat", "write", "fchmod",
	                                       "fsync",  "close",  "rename"};
	/* A unique sibling's name is not known before the writer runs, so only
	 * the calls on the file and its folder are met: a kill at the rename
	 * leaves the sibling, which the next writer must remove. */
	const std::vector<const char *> unique = {"openat", "rename"};
	for (Mode mode : {Mode::kFixed, Mode::kUnique, Mode::kSplit}) {
		const bool split = mode == Mode::kSplit;
		const std::vector<std::string> names =
		        split ? std::vector<std::string>{"conf", "conf2"}
		              : std::vector<std::string>{"conf"};
		int killed = 0;
		for (const char *call : mode == Mode::kUnique ? unique : all) {
			for (int at = 1; at <= 6; at++) {
				SCOPED_TRACE(std::to_string(int(mode)) + " " + call + " " +
				             std::to_string(at));
				WriteFile(path, kOld);
				if (split)
					WriteFile(second, kOld);
				qelo::test::StracePlan plan{.paths = {path, path + ".tmp", second,
				                                      second + ".tmp", dir.path()},
				                            .kill = call,
				                            .when = at};
				int status = qelo::test::RunSelfTraced(
				        {"QELO_TEST_REPLACE_PATH=" + path,
				         "QELO_TEST_REPLACE_MODE=" + std::to_string(int(mode))},
				        "FileReplace."
				        "KilledAtAnyOfItsCallsLeavesTheOldOrTheNewFileWhole",
				        plan);
				const std::string now = ReadFile(path);
				EXPECT_TRUE(now == kOld || now == kNew) << now;
				if (split) {
					/* Each whole, and the second never new before the first. */
					const std::string now2 = ReadFile(second);
					EXPECT_TRUE(now2 == kOld || now2 == kNew) << now2;
					EXPECT_FALSE(now == kOld && now2 == kNew);
				}
				if (status == 0) {
					EXPECT_EQ(now, kNew);
					break;
				}
				killed++;
				/* What a killed writer left is no obstacle to the next,
				 * and the next leaves nothing of it behind. */
				EXPECT_EQ(RunReplacer(path, mode), 0);
				EXPECT_EQ(ReadFile(path), kNew);
				if (split) {
					EXPECT_EQ(ReadFile(second), kNew);
				}
				EXPECT_EQ(NamesIn(dir.path()), names);
			}
		}
		/* Every call of the list was met at least once. */
		EXPECT_GE(killed, mode == Mode::kUnique ? 2 : 7);
	}
}

} // namespace
