/* Killing a process at a chosen system call, as a power cut could stop it:
 * strace traces the process and sends it SIGKILL at the nth call of the
 * kind named. A test runs its writer as a job of its own program again,
 * under the tracer:
 *
 *     TEST(Writer, KilledAtAnyRename)
 *     {
 *             if (std::getenv("QELO_WRITER_JOB"))
 *                     _exit(Write() == 0 ? 0 : 1);          // the job
 *             QELO_NEED_STRACE();
 *             ... a run not killed (.when = 0) counts the renames in its trace ...
 *             for (int at : SampleCalls(count, 6)) {
 *                     StracePlan plan{.trace = "rename", .kill = "rename", .when = at};
 *                     int status = RunSelfTraced({"QELO_WRITER_JOB=1"},
 *                                                "Writer.KilledAtAnyRename", plan);
 *                     ... what the killed job left ...
 *             }
 *     }
 */
#ifndef TESTS_SUPPORT_KILL_POINT_H
#define TESTS_SUPPORT_KILL_POINT_H

#include <string>
#include <vector>

namespace qelo::test
{

/* What strace traces and where it kills. Every member has its default, so
 * that a plan names only what it changes. */
struct StracePlan {
	std::string trace = "";              /* the calls traced (comma list); "": all */
	std::vector<std::string> paths = {}; /* only calls on these paths traced; none: all */
	std::string out = "/dev/null";       /* the trace file */
	bool fds = false;                    /* descriptors shown with their paths */
	bool children = true;                /* the children of the process traced too */
	std::string kill = "";               /* the calls counted for the kill (comma list) */
	int when = 0;                        /* killed at the when-th of them; 0: not killed */
	std::string signal = "SIGKILL";      /* what is sent there: a stop asked of it */
	std::string error = "";              /* else: the call fails there with this errno name */
};

/* strace with its options for plan; the command to run follows them. It
 * runs with the sanitizer build's leak checker off, which cannot stop a
 * traced process. */
std::vector<std::string> StraceArgv(const StracePlan &plan);

/* Whether strace runs on this machine. */
bool HaveStrace();

/* The path of the running test program. */
std::string SelfPath();

/* Runs the test named test ("Suite.Name") of this program under strace,
 * with the assignments of env ("NAME=value") added to its environment; its
 * standard output is dropped, what it wrote to standard error goes to
 * *err when given. Its exit status; -1 when it did not exit (killed). The
 * leak checker of a sanitizer build is off in it, since it cannot run
 * under a tracer. */
int RunSelfTraced(const std::vector<std::string> &env, const std::string &test,
                  const StracePlan &plan, std::string *err = nullptr);

/* The lines of a trace that record a call of call, in their order. */
std::vector<std::string> TracedCalls(const std::string &trace, const std::string &call);

/* Whether the whole kill loops run (QELO_KILL_EVERY_CALL set, and not to
 * "0"): every point of every loop, which takes longer than a CTest entry
 * may. Else each loop judges a sample of its points. */
bool KillEveryCall();

/* The points a loop judges: all of points in the whole loop, else at most
 * most of them, spread evenly, the first and the last among them. */
std::vector<int> SamplePoints(const std::vector<int> &points, size_t most);

/* The calls 1 to count, sampled as SamplePoints does. */
std::vector<int> SampleCalls(int count, size_t most);

/* Says on standard error that the loop judges its point n of total now
 * (what: the call killed), so that a whole loop shows how far it is. */
void TellPoint(size_t n, size_t total, const std::string &what);
/* The same for a loop of another kind of point ("fault point n of total"). */
void TellPoint(const char *kind, size_t n, size_t total, const std::string &what);

} // namespace qelo::test

/* Skips the current test on a machine without strace. */
#define QELO_NEED_STRACE()                                                                         \
	do {                                                                                       \
		if (!qelo::test::HaveStrace())                                                     \
			GTEST_SKIP() << "needs strace";                                            \
	} while (0)

#endif
