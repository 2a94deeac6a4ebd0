#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace qelo::test
{

TempDir::TempDir()
{
	const char *base = std::getenv("TMPDIR");
	std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qelo-test-XXXXXX";
	if (!mkdtemp(tmpl.data()))
		ADD_FAILURE() << "mkdtemp failed";
	path_ = tmpl;
}

TempDir::~TempDir()
{
	std::error_code ec;
	std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	std::ostringstream out;
	out << in.rdbuf();
	return out.str();
}

void WriteFile(const std::string &path, const std::string &data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << data;
	ASSERT_TRUE(out.good()) << "cannot write " << path;
}

void FolderInPlaceOf(const std::string &path)
{
	struct stat st;
	ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
	ASSERT_EQ(unlink(path.c_str()), 0) << path;
	ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << path;
	const struct timespec times[2] = {st.st_atim, st.st_mtim};
	ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> NamesIn(const std::string &dir, std::string_view prefix)
{
	std::vector<std::string> names;
	std::error_code ec;
	for (const auto &e : std::filesystem::directory_iterator(dir, ec)) {
		std::string name = e.path().filename();
		if (name.starts_with(prefix))
			names.push_back(std::move(name));
	}
	std::sort(names.begin(), names.end());
	return names;
}

void WaitForTheNextSecond()
{
	/* The coarse clock is the one that stamps the files. */
	struct timespec start {
	}, now{};
	clock_gettime(CLOCK_REALTIME_COARSE, &start);
	do {
		usleep(5000);
		clock_gettime(CLOCK_REALTIME_COARSE, &now);
	} while (now.tv_sec == start.tv_sec);
}

} // namespace qelo::test
