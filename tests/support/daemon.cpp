#include "support/daemon.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace qelo::test
{

namespace
{

const char kDaemon[] = QELO_BINARY_DIR "/sim/sim-daemon";
constexpr int kStopValue = 0x51D0; /* sim/daemon/daemon.cpp */

void Pause()
{
	const timespec ts{0, 5 * 1000 * 1000};
	nanosleep(&ts, nullptr);
}

std::vector<int> Recorded(const std::string &record)
{
	std::vector<int> out;
	std::istringstream in(ReadFile(record));
	for (int sig; in >> sig;)
		out.push_back(sig);
	return out;
}

} // namespace

RecordingDaemon::RecordingDaemon(const std::string &pid_file, const std::string &name,
                                 const std::string &program)
{
	std::string base = name;
	if (base.empty()) {
		base = pid_file.substr(pid_file.rfind('/') + 1);
		if (base.size() > 4 && base.compare(base.size() - 4, 4, ".pid") == 0)
			base.resize(base.size() - 4);
	}
	const char *state = std::getenv("QELO_SIM_STATE");
	record_ = std::string(state && *state ? state : ".") + "/signals." + base;
	(void) unlink(pid_file.c_str());

	pid_t pid = fork();
	if (pid < 0) {
		ADD_FAILURE() << "fork failed";
		return;
	}
	if (pid == 0) {
		execl(kDaemon, program.empty() ? kDaemon : program.c_str(), pid_file.c_str(),
		      base.c_str(), static_cast<char *>(nullptr));
		_exit(127);
	}
	pid_ = pid;
	const std::string want = std::to_string(pid) + "\n";
	for (int i = 0; i < 1000; i++) {
		if (ReadFile(pid_file) == want)
			return;
		int status;
		if (waitpid(pid, &status, WNOHANG) == pid) {
			pid_ = -1;
			ADD_FAILURE() << kDaemon << " ended before it was ready";
			return;
		}
		Pause();
	}
	ADD_FAILURE() << kDaemon << " did not write " << pid_file;
	Stop();
}

RecordingDaemon::~RecordingDaemon()
{
	Stop();
}

void RecordingDaemon::Stop()
{
	if (pid_ <= 0)
		return;
	sigval value{};
	value.sival_int = kStopValue;
	if (sigqueue(pid_, SIGRTMAX, value) != 0)
		(void) kill(pid_, SIGKILL);
	int status;
	while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
	}
	pid_ = -1;
}

std::vector<int> RecordingDaemon::Signals()
{
	Stop();
	return Recorded(record_);
}

bool RecordingDaemon::WaitForSignals(size_t count)
{
	for (int i = 0; i < 1000; i++) {
		if (Recorded(record_).size() >= count)
			return true;
		Pause();
	}
	return false;
}

} // namespace qelo::test
