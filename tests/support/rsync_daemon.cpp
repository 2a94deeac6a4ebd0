#include "support/rsync_daemon.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelo::test
{

namespace
{
constexpr int kPort = 8873;
} // namespace

RsyncDaemon::RsyncDaemon()
{
	pid_ = fork();
	if (pid_ == 0) {
		std::string port = "--port=" + std::to_string(kPort);
		execlp("rsync", "rsync", "--daemon", "--no-detach", "--address=127.0.0.1",
		       port.c_str(), "--config=/etc/rsyncd.conf", static_cast<char *>(nullptr));
		_exit(127);
	}
	for (int i = 0; i < 500; i++) {
		int status;
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			pid_ = -1;
			ADD_FAILURE() << "the rsync daemon ended at once, status " << status;
			return;
		}
		int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
		sockaddr_in addr{};
		addr.sin_family = AF_INET;
		addr.sin_port = htons(kPort);
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		bool up = connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0;
		close(s);
		if (up)
			return;
		const timespec ts{0, 10 * 1000 * 1000};
		nanosleep(&ts, nullptr);
	}
	ADD_FAILURE() << "the rsync daemon did not come up";
}

RsyncDaemon::~RsyncDaemon()
{
	if (pid_ <= 0)
		return;
	kill(pid_, SIGTERM);
	int status;
	waitpid(pid_, &status, 0);
}

bool RsyncDaemon::LogsIn(const std::string &user, const std::string &password)
{
	setenv("RSYNC_PASSWORD", password.c_str(), 1);
	std::string cmd = "rsync -q --list-only rsync://" + user +
	                  "@127.0.0.1:" + std::to_string(kPort) + "/NetBackup/ >/dev/null 2>&1";
	return std::system(cmd.c_str()) == 0;
}

} // namespace qelo::test
