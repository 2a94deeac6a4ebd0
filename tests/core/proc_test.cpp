/* Running programs without a shell, and reading pid files. */
#include "slib/proc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "slib/err.h"
#include "support/temp_dir.h"

namespace
{

TEST(ProcExec, ExitStatusAndArguments)
{
	qelo::test::TempDir dir;
	std::string plain = dir.Path("plain");
	qelo::test::WriteFile(plain, "#!/bin/sh\nexit 0\n");
	chmod(plain.c_str(), 0644);

	struct Case {
		const char *name, *path, *a1, *a2, *a3, *a4;
		int want;
	};
	const Case cases[] = {
	        {"True", "/bin/true", nullptr, nullptr, nullptr, nullptr, 0},
	        {"False", "/bin/false", nullptr, nullptr, nullptr, nullptr, 1},
	        {"StatusKept", "/bin/sh", "-c", "exit 42", nullptr, nullptr, 42},
	        /* sh -c CMD NAME ARG...: $# counts what follows NAME. */
	        {"FourArguments", "/bin/sh", "-c", "exit $#", "name", "one", 1},
	        {"ListEndsAtFirstNull", "/bin/sh", "-c", "exit $#", nullptr, "one", 0},
	        {"ArgumentsVerbatim", "/bin/sh", "-c", "[ \"$0\" = '$HOME;*' ]", "$HOME;*", nullptr,
	         0},
	        {"Missing", "/nonexistent/program", nullptr, nullptr, nullptr, nullptr, 255},
	        {"NotExecutable", plain.c_str(), nullptr, nullptr, nullptr, nullptr, 255},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(SLIBProcExec(c.path, c.a1, c.a2, c.a3, c.a4), c.want);
	}
	/* A program that cannot run is its caller's to judge by the status. */
	EXPECT_EQ(SLIBErrGet(), 0);
}

TEST(ProcExec, Failures)
{
	EXPECT_EQ(SLIBProcExec(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", "kill -KILL $$", nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_EXEC_FAILED);
}

/* Each check of the child's surroundings fails with its own status. */
constexpr char kProbe[] = "read pid comm state ppid pgrp sid rest < /proc/$$/stat\n"
                          "[ \"$pid\" = \"$sid\" ] || exit 10\n"
                          "[ \"$(readlink /proc/$$/cwd)\" = / ] || exit 11\n"
                          "[ -z \"$(tr -d '\\0' < /proc/$$/environ)\" ] || exit 12\n"
                          "for fd in 0 1 2; do\n"
                          "  [ \"$(readlink /proc/$$/fd/$fd)\" = /dev/null ] || exit 13\n"
                          "done\n"
                          "[ -e /proc/$$/fd/$0 ] && exit 14\n"
                          "exit 0\n";

TEST(ProcExec, ChildStartsDetached)
{
	ASSERT_EQ(setenv("QELO_PROBE", "inherited?", 1), 0);
	/* A descriptor the caller left inheritable, and standard input closed:
	 * /dev/null then lands on 0 in the child and must stay there. */
	int leaked = open("/dev/null", O_RDONLY);
	ASSERT_GE(leaked, 0);
	int saved_stdin = dup(STDIN_FILENO);
	ASSERT_GE(saved_stdin, 0);
	ASSERT_EQ(close(STDIN_FILENO), 0);

	std::string leaked_text = std::to_string(leaked);
	int rc = SLIBProcExec("/bin/sh", "-c", kProbe, leaked_text.c_str(), nullptr);

	ASSERT_EQ(dup2(saved_stdin, STDIN_FILENO), STDIN_FILENO);
	close(saved_stdin);
	close(leaked);
	EXPECT_EQ(rc, 0);
}

TEST(ProcExec, ChildReapedByKernelIsStillWaitedFor)
{
	struct Case {
		const char *name;
		void (*handler)(int);
		int flags;
	};
	const Case cases[] = {
	        {"NoChildWait", SIG_DFL, SA_NOCLDWAIT},
	        {"Ignored", SIG_IGN, 0},
	        {"IgnoredNoChildWait", SIG_IGN, SA_NOCLDWAIT},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		struct sigaction act = {};
		act.sa_handler = c.handler;
		act.sa_flags = c.flags;
		ASSERT_EQ(sigaction(SIGCHLD, &act, nullptr), 0);

		EXPECT_EQ(SLIBProcExec("/bin/false", nullptr, nullptr, nullptr, nullptr), 1);
		EXPECT_EQ(SLIBProcExec("/nonexistent", nullptr, nullptr, nullptr, nullptr), 255);
		EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", "kill -KILL $$", nullptr, nullptr), -1);

		struct sigaction after;
		ASSERT_EQ(sigaction(SIGCHLD, nullptr, &after), 0);
		EXPECT_EQ(after.sa_handler, c.handler);
		EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, c.flags);
	}
	signal(SIGCHLD, SIG_DFL);
}

void OnAlarm(int) {}

TEST(ProcExec, SignalDuringTheWaitIsNoResult)
{
	struct sigaction act = {};
	act.sa_handler = OnAlarm; /* no SA_RESTART: waitpid returns EINTR */
	ASSERT_EQ(sigaction(SIGALRM, &act, nullptr), 0);
	itimerval timer = {};
	timer.it_value.tv_usec = 100000;
	ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
	EXPECT_EQ(SLIBProcExec("/bin/sh", "-c", "sleep 0.4; exit 3", nullptr, nullptr), 3);
	signal(SIGALRM, SIG_DFL);
}

TEST(ProcPidFileRead, Contents)
{
	qelo::test::TempDir dir;
	struct Case {
		const char *name, *text;
		int want;
	};
	const Case cases[] = {
	        {"Number", "1234\n", 1234},
	        {"NoLineFeed", "77", 77},
	        {"LeadingBlanksTrailingText", "  42 daemon\n", 42},
	        {"Empty", "", 0},
	        {"NotANumber", "abc\n", 0},
	        /* A negative pid would signal a process group. */
	        {"Negative", "-2\n", 0},
	        {"TooLarge", "4294967295\n", 0},
	};
	std::string path = dir.Path("pid");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		qelo::test::WriteFile(path, c.text);
		EXPECT_EQ(SLIBProcPidFileRead(path.c_str()), c.want);
	}
	EXPECT_EQ(SLIBProcPidFileRead(dir.Path("missing").c_str()), -1);
	EXPECT_EQ(SLIBProcPidFileRead(nullptr), -1);
}

} // namespace
