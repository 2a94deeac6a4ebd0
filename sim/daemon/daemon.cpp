/* sim-daemon PIDFILE [NAME]: a system daemon that only records its signals.
 *
 * Stands in for the appliance's daemons that the system signals through
 * their pid files (the system daemon, crond, the download scheduler, ftpd).
 * It blocks every signal it can, writes its pid to PIDFILE ("%d\n", through
 * a temporary file moved into place, so the file is whole once it exists),
 * and then appends one line per signal it receives, the signal's number,
 * to signals.NAME in the stand-in's state directory ($QELO_SIM_STATE, else
 * the current folder). NAME defaults to the pid file's name less ".pid".
 * The file is emptied at start.
 *
 * It ends on SIGKILL, or on SIGRTMAX queued with the value 0x51D0 (not
 * recorded): signals are taken lowest number first and queued real-time
 * signals in order, so every signal sent before that stop request is in the
 * file when the process has ended. */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kStopValue = 0x51D0;

bool WriteAll(int fd, const std::string &text)
{
	size_t done = 0;
	while (done < text.size()) {
		ssize_t n = write(fd, text.data() + done, text.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += static_cast<size_t>(n);
	}
	return true;
}

bool WritePidFile(const std::string &path)
{
	std::string tmp = path + ".sim-daemon";
	int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0)
		return false;
	bool ok = WriteAll(fd, std::to_string(getpid()) + "\n");
	ok = close(fd) == 0 && ok;
	return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

std::string DefaultName(const std::string &pid_file)
{
	std::string name = pid_file.substr(pid_file.rfind('/') + 1);
	if (name.size() > 4 && name.compare(name.size() - 4, 4, ".pid") == 0)
		name.resize(name.size() - 4);
	return name;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 3 || !*argv[1]) {
		fprintf(stderr, "usage: sim-daemon PIDFILE [NAME]\n");
		return 2;
	}
	const std::string pid_file = argv[1];
	const std::string name = argc == 3 ? argv[2] : DefaultName(pid_file);
	const char *state = getenv("QELO_SIM_STATE");
	std::string record = std::string(state && *state ? state : ".") + "/signals." + name;

	sigset_t all;
	sigfillset(&all);
	if (sigprocmask(SIG_BLOCK, &all, nullptr) != 0)
		return 1;
	int out = open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
	if (out < 0) {
		fprintf(stderr, "sim-daemon: cannot open %s: %s\n", record.c_str(),
		        strerror(errno));
		return 1;
	}
	if (!WritePidFile(pid_file)) {
		fprintf(stderr, "sim-daemon: cannot write %s: %s\n", pid_file.c_str(),
		        strerror(errno));
		return 1;
	}
	for (;;) {
		siginfo_t info;
		int sig = sigwaitinfo(&all, &info);
		if (sig < 0) {
			if (errno == EINTR)
				continue;
			return 1;
		}
		if (sig == SIGRTMAX && info.si_code == SI_QUEUE &&
		    info.si_value.sival_int == kStopValue)
			return 0;
		if (!WriteAll(out, std::to_string(sig) + "\n"))
			return 1;
	}
}
