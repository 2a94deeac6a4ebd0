#include "toolkit/new_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/kill_point.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::NamesIn;
using qelo::test::ReadFile;
using qelo::test::WriteFile;

/* Sets the process's umask for one scope. */
struct Umask {
	explicit Umask(mode_t mask) : old(umask(mask)) {}
	~Umask() { (void) umask(old); }
	mode_t old;
};

TEST(WriteNewFile, IsPrivateWholeAndSyncedWhateverTheUmask)
{
	Umask open_mask(0);
	if (const char *job = std::getenv("QELO_TEST_NEW_FILE"))
		_exit(slib::SLIBIWriteNewFile(job, "pass\n") == 0 ? 0 : 1);
	QELO_NEED_STRACE();
	qelo::test::TempDir dir;
	const std::string path = dir.Path("secret"), trace = dir.Path("trace");
	/* Written in a job of its own, whose calls on the file are traced. */
	const qelo::test::StracePlan plan{
	        .trace = "write,fsync,fdatasync,close", .paths = {path}, .out = trace, .fds = true};
	ASSERT_EQ(qelo::test::RunSelfTraced({"QELO_TEST_NEW_FILE=" + path},
	                                    "WriteNewFile.IsPrivateWholeAndSyncedWhateverTheUmask",
	                                    plan),
	          0);
	EXPECT_EQ(ReadFile(path), "pass\n");
	struct stat st = {};
	ASSERT_EQ(lstat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	/* Synced once it is written, before it is closed. */
	const std::string calls = ReadFile(trace);
	const size_t write = calls.find("write("), sync = calls.find("sync("),
	             close = calls.find("close(");
	ASSERT_NE(sync, std::string::npos) << calls;
	EXPECT_LT(write, sync) << calls;
	EXPECT_LT(sync, close) << calls;
}

TEST(WriteNewFile, NeverWritesOverOrThroughWhatStandsAtTheName)
{
	qelo::test::TempDir dir;
	const std::string file = dir.Path("file"), link = dir.Path("link");
	WriteFile(file, "old\n");
	ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
	for (const std::string &path : {file, link}) {
		SCOPED_TRACE(path);
		errno = 0;
		EXPECT_EQ(slib::SLIBIWriteNewFile(path.c_str(), "new\n"), -1);
		EXPECT_EQ(errno, EEXIST);
	}
	EXPECT_EQ(ReadFile(file), "old\n");
	EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{"file", "link"}));
}

TEST(WriteNewFile, FailedFillLeavesNothingAndKeepsItsErrno)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("marker");
	int rc = slib::SLIBIWriteNewFile(path.c_str(), [](int fd) {
		(void) !write(fd, "part", 4);
		errno = ENOSPC;
		return -1;
	});
	EXPECT_EQ(rc, -1);
	EXPECT_EQ(errno, ENOSPC);
	EXPECT_TRUE(NamesIn(dir.path()).empty());
}

} // namespace
