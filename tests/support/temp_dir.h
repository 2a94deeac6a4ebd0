/* A private temporary directory for tests that need real files. */
#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <string>
#include <string_view>
#include <vector>

namespace qelo::test
{

class TempDir
{
public:
	TempDir();
	~TempDir();
	TempDir(const TempDir &) = delete;
	TempDir &operator=(const TempDir &) = delete;

	const std::string &path() const { return path_; }
	std::string Path(const std::string &name) const { return path_ + "/" + name; }

private:
	std::string path_;
};

/* Whole contents of a file; an empty string when it cannot be read. */
std::string ReadFile(const std::string &path);
/* Writes (replaces) a file; fails the current test when that is impossible. */
void WriteFile(const std::string &path, const std::string &data);
/* Puts an empty folder in the place of the file at path, with the file's
 * times: a store stamped from the file still counts as current, while a
 * rename over the name fails. Fails the current test when impossible. */
void FolderInPlaceOf(const std::string &path);
/* Waits until the clock is a second past every change made so far: a file
 * last changed in an earlier second is one a store may keep trusting. (Its
 * times cannot be set back instead: setting them changes the file too.) */
void WaitForTheNextSecond();
/* The names in the folder dir ("." and ".." left out), sorted; with a
 * prefix, only those that begin with it. None when dir cannot be read. */
std::vector<std::string> NamesIn(const std::string &dir, std::string_view prefix = "");

} // namespace qelo::test

#endif
