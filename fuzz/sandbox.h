/* For fuzz targets of readers with fixed paths ("/etc/crontab",
 * "/usr/qelo/etc/smb.conf", ...): the process moves into a user and mount
 * namespace of its own, with empty memory file systems over the folders the
 * reader uses and over /tmp (where the lock folder and the stores live), so
 * that each input is written where the reader looks and this machine's
 * files are never touched. The system log is out of reach, so
 * the readers' complaints about bad input go nowhere. Call Enter from
 * LLVMFuzzerInitialize: a namespace can only be entered while the process
 * has a single thread. A broken rule traps. */
#ifndef FUZZ_SANDBOX_H
#define FUZZ_SANDBOX_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sched.h>
#include <string>
#include <string_view>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qelo::fuzz
{

inline void Require(bool ok, const char *what)
{
	if (!ok) {
		std::fprintf(stderr, "fuzz rule broken: %s\n", what);
		__builtin_trap();
	}
}

namespace sandbox_detail
{

inline bool TryWriteProc(const char *path, const std::string &text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
	if (fd >= 0)
		close(fd);
	return ok;
}

inline void WriteProc(const char *path, const std::string &text)
{
	Require(TryWriteProc(path, text), "writing the namespace's id maps");
}

/* The ids the process's namespace maps, each to itself: as root the sandbox
 * keeps them all, so that the code under test may give files other owners. */
inline std::string IdentityMap(const char *own)
{
	std::string map, text;
	int fd = open(own, O_RDONLY | O_CLOEXEC);
	char buf[4096];
	ssize_t n;
	while (fd >= 0 && (n = read(fd, buf, sizeof(buf))) > 0)
		text.append(buf, size_t(n));
	if (fd >= 0)
		close(fd);
	unsigned long inside, outside, count;
	for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
		if (std::sscanf(text.c_str() + at, "%lu %lu %lu", &inside, &outside, &count) == 3)
			map += std::to_string(inside) + " " + std::to_string(inside) + " " +
			       std::to_string(count) + "\n";
		if (text.find('\n', at) == std::string::npos)
			break;
	}
	return map;
}

/* Creates every missing folder of path. */
inline void MakeFolders(const std::string &path)
{
	for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
		(void) mkdir(path.substr(0, at).c_str(), 0755);
	(void) mkdir(path.c_str(), 0755);
}

} // namespace sandbox_detail

/* Memory file systems over /tmp and each folder of folders (created as
 * needed; a folder under an earlier one is made inside it). */
inline void EnterSandbox(std::initializer_list<const char *> folders)
{
	uid_t uid = getuid();
	gid_t gid = getgid();
	/* Only a process outside the new namespace may map more than its own
	 * ids: a helper left behind writes the maps once the namespace is made. */
	int go[2];
	Require(pipe(go) == 0, "a pipe");
	pid_t helper = uid == 0 && gid == 0 ? fork() : -1;
	if (helper == 0) {
		char c;
		close(go[1]);
		std::string self = "/proc/" + std::to_string(getppid());
		bool ok = read(go[0], &c, 1) == 1 &&
		          sandbox_detail::TryWriteProc(
		                  (self + "/uid_map").c_str(),
		                  sandbox_detail::IdentityMap("/proc/self/uid_map")) &&
		          sandbox_detail::TryWriteProc(
		                  (self + "/gid_map").c_str(),
		                  sandbox_detail::IdentityMap("/proc/self/gid_map"));
		_exit(ok ? 0 : 1);
	}
	close(go[0]);
	Require(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0, "unshare (user namespaces needed)");
	int status = 1;
	if (helper > 0) {
		Require(write(go[1], "x", 1) == 1 && waitpid(helper, &status, 0) == helper,
		        "the helper that maps the ids");
	}
	close(go[1]);
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		sandbox_detail::WriteProc("/proc/self/setgroups", "deny");
		sandbox_detail::WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
		sandbox_detail::WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
	}
	Require(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "private mounts");
	Require(mount("fuzz", "/tmp", "tmpfs", 0, "mode=1777") == 0, "a /tmp of its own");
	for (const char *folder : folders) {
		if (std::string_view(folder) == "/tmp")
			continue;
		sandbox_detail::MakeFolders(folder);
		Require(mount("fuzz", folder, "tmpfs", 0, "mode=0755") == 0,
		        "mount a memory folder");
	}
	/* The readers log what they refuse; that goes nowhere here. */
	struct stat st;
	if (lstat("/dev/log", &st) == 0)
		(void) mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr);
}

/* A writable memory layer over a folder of this machine (say /usr, to give
 * /usr/qelo/etc): what the folder holds stays readable, what is written
 * goes to memory. Call after EnterSandbox, whose folders must hold /run. */
inline void OverlayFolder(const char *folder)
{
	static int layers = 0;
	std::string at = "/run/fuzz-layer" + std::to_string(layers++);
	sandbox_detail::MakeFolders(at + "/up");
	sandbox_detail::MakeFolders(at + "/work");
	std::string options = std::string("lowerdir=") + folder + ",upperdir=" + at +
	                      "/up,workdir=" + at + "/work";
	Require(mount("overlay", folder, "overlay", 0, options.c_str()) == 0,
	        "a memory layer over a folder");
}

/* Creates every missing folder of path; for folders under the sandbox's
 * own memory file systems or layers. */
inline void MakeFolders(const std::string &path)
{
	sandbox_detail::MakeFolders(path);
}

inline void PutFile(const char *path, const void *data, size_t size, mode_t mode = 0644)
{
	(void) unlink(path);
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
	Require(fd >= 0 && (size == 0 || write(fd, data, size) == ssize_t(size)), "write a file");
	close(fd);
}

inline void PutFile(const char *path, const std::string &text, mode_t mode = 0644)
{
	PutFile(path, text.data(), text.size(), mode);
}

/* The file's bytes; "" for a missing file. */
inline std::string GetFile(const char *path)
{
	std::string text;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return text;
	char buf[4096];
	ssize_t n;
	while ((n = read(fd, buf, sizeof(buf))) > 0)
		text.append(buf, size_t(n));
	close(fd);
	return text;
}

} // namespace qelo::fuzz

#endif
