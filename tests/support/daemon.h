/* A stand-in daemon (sim-daemon) that records the signals it receives.
 *
 * Used inside the sandbox, where the daemon shares the test's process
 * namespace: start it with the pid file the product code reads (such as
 * "/var/run/crond.pid"), let the code under test signal it, then read what
 * it received. Signals() first asks the daemon to stop and waits for it, so
 * every signal sent before the call is in the answer; a later Signals()
 * answers from the same record. */
#ifndef TESTS_SUPPORT_DAEMON_H
#define TESTS_SUPPORT_DAEMON_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace qelo::test
{

class RecordingDaemon
{
public:
	/* Starts the daemon and waits until its pid stands in pid_file; fails
	 * the current test when it does not come up within 5 seconds. name
	 * selects the record /sim/signals.NAME (default: the pid file's name
	 * less ".pid"). program, when given, is the name it runs under (its
	 * argv[0], which `pidof` matches), such as "ftpd". */
	explicit RecordingDaemon(const std::string &pid_file, const std::string &name = "",
	                         const std::string &program = "");
	~RecordingDaemon(); /* stops it when still running */
	RecordingDaemon(const RecordingDaemon &) = delete;
	RecordingDaemon &operator=(const RecordingDaemon &) = delete;

	pid_t Pid() const { return pid_; }
	/* Stops the daemon (if running) and returns the signal numbers it
	 * received, in the order it took them. */
	std::vector<int> Signals();
	/* Waits (up to 5 seconds) until the daemon has taken at least count
	 * signals; false when it has not. Signals of one number sent faster
	 * than the daemon takes them merge into one (real-time ones excepted),
	 * so a test that counts them waits for each before sending the next. */
	bool WaitForSignals(size_t count);
	/* Stops it; every signal sent before is recorded. */
	void Stop();

private:
	pid_t pid_ = -1;
	std::string record_;
};

} // namespace qelo::test

#endif
