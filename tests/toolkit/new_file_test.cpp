#include "toolkit/new_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
	qelo::test::TempDir dir;
	const std::string path = dir.Path("secret");
	Umask open_mask(0);
	ASSERT_EQ(slib::SLIBIWriteNewFile(path.c_str(), "pass\n"), 0);
	EXPECT_EQ(ReadFile(path), "pass\n");
	struct stat st = {};
	ASSERT_EQ(lstat(path.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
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
