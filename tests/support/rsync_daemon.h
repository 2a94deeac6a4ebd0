/* The appliance's rsync service, run for real inside the sandbox.
 *
 * Started from the sandbox's "/etc/rsyncd.conf" on loopback, it serves
 * while the object lives; LogsIn asks the real client whether an account
 * of the network-backup module takes a password. */
#ifndef TESTS_SUPPORT_RSYNC_DAEMON_H
#define TESTS_SUPPORT_RSYNC_DAEMON_H

#include <string>
#include <sys/types.h>

namespace qelo::test
{

class RsyncDaemon
{
public:
	/* Fails the current test when it does not come up within 5 seconds. */
	RsyncDaemon();
	~RsyncDaemon();
	RsyncDaemon(const RsyncDaemon &) = delete;
	RsyncDaemon &operator=(const RsyncDaemon &) = delete;

	/* True when the real client logs in to "NetBackup" as user with
	 * password. */
	static bool LogsIn(const std::string &user, const std::string &password);

private:
	pid_t pid_ = -1;
};

} // namespace qelo::test

#endif
