#include "toolkit/replace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/temp_dir.h"

namespace
{

using qelo::test::ReadFile;
using qelo::test::WriteFile;
using Step = slib::FileReplace::Step;

const std::string kOld = "old=1\nkeep=2\n";
const std::string kNew = "new=1\n";

std::vector<std::string> Names(const std::string &dir)
{
	std::vector<std::string> names;
	if (DIR *d = opendir(dir.c_str())) {
		while (dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				names.push_back(e->d_name);
		closedir(d);
	}
	std::sort(names.begin(), names.end());
	return names;
}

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
	EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"conf"});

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
		EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"conf", "victim"}));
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
	EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"conf"});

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
	EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"conf", "folder", "late"}));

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
	EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"conf"});

	/* Abandoned after its seal the sibling goes; kept, it outlives the
	 * object, and a rename asked for after all fails without touching it. */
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
			}
		}
		EXPECT_EQ(ReadFile(path), kOld);
		EXPECT_EQ(Names(dir.path()), keep ? (std::vector<std::string>{"conf", "conf.tmp"})
		                                  : std::vector<std::string>{"conf"});
		if (keep) {
			EXPECT_EQ(ReadFile(tmp), kNew);
		}
	}
}

/* The child of the kill-point test: one replace with the fixed sibling; or,
 * split, two files sealed first and renamed after, as a writer of a set. */
int RunReplacer(const std::string &path, bool split)
{
	if (!split)
		return Replace(path, (path + ".tmp").c_str(), kNew);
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
		_exit(RunReplacer(path, std::getenv("QELO_TEST_REPLACE_SPLIT")) == 0 ? 0 : 1);
	if (system("strace -V >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "needs strace";
	char self[4096];
	ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
	ASSERT_GT(n, 0);
	self[n] = '\0';
	qelo::test::TempDir dir;
	const std::string path = dir.Path("conf"), second = dir.Path("conf2");
	for (bool split : {false, true}) {
		const std::vector<std::string> names =
		        split ? std::vector<std::string>{"conf", "conf2"}
		              : std::vector<std::string>{"conf"};
		int killed = 0;
		for (const char *call :
		     {"unlink", "openat", "write", "fchmod", "fsync", "close", "rename"}) {
			for (int at = 1; at <= 6; at++) {
				SCOPED_TRACE(std::string(split ? "split " : "") + call + " " +
				             std::to_string(at));
				WriteFile(path, kOld);
				if (split)
					WriteFile(second, kOld);
				std::string traced;
				for (const std::string &p :
				     {path, path + ".tmp", second, second + ".tmp"})
					traced += " -P '" + p + "'";
				std::string cmd =
				        "QELO_TEST_REPLACE_PATH='" + path + "' " +
				        (split ? "QELO_TEST_REPLACE_SPLIT=1 " : "") +
				        "strace -f -qq -o /dev/null" + traced + " -P '" +
				        dir.path() + "' -e inject=" + call +
				        ":signal=SIGKILL:when=" + std::to_string(at) + " '" + self +
				        "' --gtest_filter=FileReplace.KilledAtAnyOfItsCallsLeaves"
				        "TheOldOrTheNewFileWhole >/dev/null 2>&1";
				int status = system(cmd.c_str());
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
				/* What a killed writer left is no obstacle to the next. */
				EXPECT_EQ(RunReplacer(path, split), 0);
				EXPECT_EQ(ReadFile(path), kNew);
				if (split) {
					EXPECT_EQ(ReadFile(second), kNew);
				}
				EXPECT_EQ(Names(dir.path()), names);
			}
		}
		/* Every call of the list was met at least once. */
		EXPECT_GE(killed, 7);
	}
}

} // namespace
