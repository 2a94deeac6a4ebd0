/* For fuzz targets of readers with fixed paths ("/etc/crontab",
 * "/usr/qelo/etc/smb.conf", ...): the process moves into a user and mount
 * namespace of its own, with empty memory file systems over the folders the
 * reader uses, so that each input is written where the reader looks and this
 * machine's files are never touched. The system log is out of reach, so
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
#include <sys/mount.h>
#include <sys/stat.h>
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

inline void WriteProc(const char *path, const std::string &text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	Require(fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()),
	        "writing the namespace's id maps");
	close(fd);
}

/* Creates every missing folder of path. */
inline void MakeFolders(const std::string &path)
{
	for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
		(void) mkdir(path.substr(0, at).c_str(), 0755);
	(void) mkdir(path.c_str(), 0755);
}

} // namespace sandbox_detail

/* Memory file systems over each folder of folders (created as needed; a
 * folder under an earlier one is made inside it). */
inline void EnterSandbox(std::initializer_list<const char *> folders)
{
	uid_t uid = getuid();
	gid_t gid = getgid();
	Require(unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0, "unshare (user namespaces needed)");
	sandbox_detail::WriteProc("/proc/self/setgroups", "deny");
	sandbox_detail::WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
	sandbox_detail::WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
	Require(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "private mounts");
	for (const char *folder : folders) {
		sandbox_detail::MakeFolders(folder);
		Require(mount("fuzz", folder, "tmpfs", 0, "mode=0755") == 0,
		        "mount a memory folder");
	}
	/* The readers log what they refuse; that goes nowhere here. */
	struct stat st;
	if (lstat("/dev/log", &st) == 0)
		(void) mount("/dev/null", "/dev/log", nullptr, MS_BIND, nullptr);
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
