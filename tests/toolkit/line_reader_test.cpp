#include "toolkit/line_reader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/process.h"
#include "support/syscall_fault.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::InChild;
using qelo::test::NthFault;
using qelo::test::WithNthSyscallFailing;

/* Reads path line by line: the lines it gave, and whether it then said
 * that reading failed. A failed reader stays failed. */
bool ReadsUntilFailure(const std::string &path, const std::string &want_lines)
{
	FILE *fp = std::fopen(path.c_str(), "re");
	if (!fp)
		return false;
	std::string got;
	bool failed;
	{
		slib::LineReader reader(fp);
		std::string_view line;
		while (reader.Next(&line))
			got.append(line.substr(0, 8)).push_back('|');
		failed = reader.Failed() && !reader.Next(&line) && reader.Failed();
	}
	std::fclose(fp);
	return failed && got == want_lines;
}

/* A line that cannot be read is never the end of the file: neither a
 * line that finds no memory (the stream then shows neither its end nor an
 * error) nor a failing read. */
TEST(LineReader, FailedReadIsNeverEndOfFile)
{
	qelo::test::TempDir dir;
	const std::string path = dir.Path("long");
	qelo::test::WriteFile(path, "a\n" + std::string(64 << 20, 'x') + "\nz\n");

	/* The second read of the stream (its second block) fails. */
	EXPECT_EQ(WithNthSyscallFailing(__NR_read, 2, EIO,
	                                [&] { return ReadsUntilFailure(path, "a|"); }),
	          NthFault::kPassed);
#if !defined(__SANITIZE_ADDRESS__)
	/* An address space with room for far less than the long line. */
	EXPECT_TRUE(InChild([&] {
		long pages = 0;
		if (FILE *statm = std::fopen("/proc/self/statm", "re")) {
			if (std::fscanf(statm, "%ld", &pages) != 1)
				pages = 0;
			std::fclose(statm);
		}
		const rlim_t room = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (16 << 20);
		struct rlimit lim = {room, room};
		return pages > 0 && setrlimit(RLIMIT_AS, &lim) == 0 &&
		       ReadsUntilFailure(path, "a|");
	}));
#endif
}

} // namespace
