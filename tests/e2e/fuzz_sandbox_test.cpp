/* The fuzz targets' sandbox (fuzz/sandbox.h): what a target writes at a
 * fixed path stays in its own namespace, /tmp included (the lock folder
 * and the stores are made there). */
#include "fuzz/sandbox.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

bool Empty(const char *folder)
{
	DIR *dir = opendir(folder);
	if (!dir)
		return false;
	int entries = 0;
	while (readdir(dir))
		entries++;
	closedir(dir);
	return entries == 2;
}

/* A target that names only the folders of its reader still gets a /tmp of
 * its own, empty, and not this machine's: nothing is written to it here. */
TEST(FuzzSandbox, EveryTargetHasATmpOfItsOwn)
{
	struct stat host;
	ASSERT_EQ(stat("/tmp", &host), 0);
	for (bool listed : {false, true}) {
		SCOPED_TRACE(listed ? "/tmp listed" : "/tmp not listed");
		const pid_t pid = fork();
		if (pid == 0) {
			if (listed)
				qelo::fuzz::EnterSandbox({"/etc", "/run", "/tmp"});
			else
				qelo::fuzz::EnterSandbox({"/etc", "/run", "/var/run"});
			struct stat inside;
			_exit(stat("/tmp", &inside) == 0 && inside.st_dev != host.st_dev &&
			                      (inside.st_mode & 07777) == 01777 && Empty("/tmp")
			              ? 0
			              : 1);
		}
		ASSERT_GT(pid, 0);
		int status = -1;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
}

} // namespace
