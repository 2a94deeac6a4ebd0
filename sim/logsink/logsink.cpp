/* sim-logsink SOCKET FILE: the sandbox's /dev/log.
 *
 * Binds a datagram socket at SOCKET and appends every datagram it receives
 * to FILE as one line: trailing line feeds and NULs are cut, inner line
 * feeds become blanks, so one message is always one line. Prints "ready"
 * on standard output once the socket is bound, so the sandbox starts its
 * command only when nothing can be lost. On SIGTERM or SIGINT it drains
 * what is still queued, then ends: a message sent before the command ended
 * is in the file when the sandbox returns. Its standard output stays the
 * pipe to the sandbox: once nobody reads that pipe any more (the sandbox
 * was killed, SIGKILL included, and could not stop it), it drains and ends
 * the same way, so that it never outlives its sandbox. */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

volatile sig_atomic_t g_stop = 0;

void OnStop(int)
{
	g_stop = 1;
}

std::string AsLine(const char *data, size_t len)
{
	while (len > 0 && (data[len - 1] == '\n' || data[len - 1] == '\0'))
		len--;
	std::string line(data, len);
	for (char &c : line)
		if (c == '\n' || c == '\0')
			c = ' ';
	line += '\n';
	return line;
}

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

/* Reads every queued datagram without waiting; false on a write error. */
bool Drain(int sock, int out)
{
	static char buf[65536];
	for (;;) {
		ssize_t n = recv(sock, buf, sizeof(buf), MSG_DONTWAIT);
		if (n < 0)
			return errno == EAGAIN || errno == EINTR;
		if (!WriteAll(out, AsLine(buf, static_cast<size_t>(n))))
			return false;
	}
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: %s SOCKET FILE\n", argv[0]);
		return 2;
	}
	struct sockaddr_un addr = {};
	addr.sun_family = AF_UNIX;
	if (std::strlen(argv[1]) >= sizeof(addr.sun_path)) {
		std::fprintf(stderr, "%s: socket path too long\n", argv[0]);
		return 2;
	}
	std::strcpy(addr.sun_path, argv[1]);

	int out = open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (out < 0) {
		std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], std::strerror(errno));
		return 1;
	}
	int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	(void) unlink(argv[1]);
	if (sock < 0 || bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
	    chmod(argv[1], 0666) != 0) {
		std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], std::strerror(errno));
		return 1;
	}

	/* The stop signals stay blocked except inside ppoll, so one that comes
	 * between the check of g_stop and the wait is not lost. */
	struct sigaction sa = {};
	sa.sa_handler = OnStop;
	sigaction(SIGTERM, &sa, nullptr);
	sigaction(SIGINT, &sa, nullptr);
	sigset_t stop, wait_mask;
	sigemptyset(&stop);
	sigaddset(&stop, SIGTERM);
	sigaddset(&stop, SIGINT);
	sigprocmask(SIG_BLOCK, &stop, &wait_mask);
	sigdelset(&wait_mask, SIGTERM);
	sigdelset(&wait_mask, SIGINT);

	std::printf("ready\n");
	std::fflush(stdout);

	int rc = 0;
	while (!g_stop) {
		/* No events asked of the pipe: its reader gone shows as POLLERR. */
		struct pollfd p[2] = {{sock, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
		if (ppoll(p, 2, nullptr, &wait_mask) < 0 && errno != EINTR) {
			rc = 1;
			break;
		}
		if (!Drain(sock, out)) {
			rc = 1;
			break;
		}
		if (p[1].revents & (POLLERR | POLLHUP | POLLNVAL))
			break;
	}
	if (!Drain(sock, out))
		rc = 1;
	(void) unlink(argv[1]);
	close(sock);
	if (close(out) != 0)
		rc = 1;
	return rc;
}
