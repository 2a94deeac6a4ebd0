#include "toolkit/shell.h"

#include <gtest/gtest.h>

namespace
{

/* What a caller gets back: the command's status, the shell's 127 for a
 * command it cannot run, and -1 only for a command that has no status. */
TEST(RunShell, GivesTheStatusTheCommandEndedWith)
{
	const struct {
		const char *cmd;
		int status;
	} cases[] = {
	        {"true", 0},
	        {"exit 3", 3},
	        {"/nonexistent/command", 127},
	        {"kill -KILL $$", -1},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.cmd);
		EXPECT_EQ(slib::RunShell(c.cmd), c.status);
	}
}

} // namespace
