#include "toolkit/shell.h"

#include <gtest/gtest.h>

#include <csignal>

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

volatile sig_atomic_t g_caught = 0;

extern "C" void Caught(int sig)
{
	g_caught = sig;
}

/* A signal sent to the caller while the command runs reaches it: a stop
 * asked of a program then is not lost. */
TEST(RunShell, CallerGetsASignalSentWhileTheCommandRuns)
{
	struct sigaction action = {}, old = {};
	action.sa_handler = Caught;
	action.sa_flags = SA_RESTART;
	ASSERT_EQ(sigaction(SIGINT, &action, &old), 0);
	EXPECT_EQ(slib::RunShell("kill -INT $PPID; exit 4"), 4);
	EXPECT_EQ(g_caught, SIGINT);
	(void) sigaction(SIGINT, &old, nullptr);
}

} // namespace
