/* Replacing a file whole, for every writer that changes existing lines.
 *
 * The new content goes into a temporary sibling, created exclusively and
 * never through a link; Commit checks every write, gives the sibling its
 * owner and mode, syncs it, closes it, renames it over the file and syncs
 * the folder, so that after a crash the file is either the old one or the
 * new one, whole. Until Commit returns 0 the file is as it was: a failure at
 * any step, and the destructor without Commit, remove the sibling.
 *
 * A writer that puts several files in place together splits Commit into
 * Seal, for every file first, and Rename: the sibling of a sealed file is
 * whole on disk and still removed by a failure or the destructor, unless
 * the writer keeps it for whoever finishes the set.
 *
 * Failures return -1 with errno; Failed() names the step, so that a caller
 * records its own code at its own line (a write or a rename). */
#ifndef TOOLKIT_REPLACE_H
#define TOOLKIT_REPLACE_H

#include <cstdio>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace slib
{

class FileReplace
{
public:
	enum class Step { kNone, kCreate, kWrite, kRename };

	FileReplace() = default;
	~FileReplace() { Discard(); }
	FileReplace(const FileReplace &) = delete;
	FileReplace &operator=(const FileReplace &) = delete;

	/* Creates the sibling of path. Without tmp it is "<path>.XXXXXX" made
	 * unique; with tmp (a name the system fixes) a stale one left by a
	 * killed writer is removed first; callers of a fixed name hold the
	 * lock of the file's family. The sibling starts 0600, so nothing in it
	 * is readable by others before it gets its mode. */
	int Begin(const char *path, const char *tmp = nullptr);

	/* The owner and mode the file gets. By default those of the regular
	 * file at path when Begin ran; for a file that was missing, the
	 * running process's and 0666 less the umask, as creating it would. */
	void SetMode(mode_t mode) { mode_ = int(mode & 07777); }
	void SetOwner(uid_t uid, gid_t gid)
	{
		uid_ = uid;
		gid_ = gid;
		own_ = true;
	}
	/* The owner and mode of a file created anew, whatever the old file's:
	 * the running process's and 0666 less the umask. */
	void SetNewFile() { fresh_ = true; }
	/* Whether a regular file stood at path when Begin ran, and its status. */
	bool Replaces() const { return had_old_; }
	const struct stat &Old() const { return old_; }

	/* The sibling's descriptor, for a writer of its own. */
	int Fd() const { return fd_; }
	/* A stream on the sibling, made on first use; Commit flushes it. */
	FILE *Stream();
	/* Writes all of data: 0, or -1 (Failed() is kWrite). */
	int Write(std::string_view data);
	__attribute__((format(printf, 2, 3))) int Printf(const char *format, ...);

	/* Moves the new content into place, as above: Seal, then Rename. With
	 * no_replace a file that appeared at path after Begin (or a link
	 * planted there) is not replaced: the rename fails. */
	int Commit(bool no_replace = false);
	/* The first half of Commit: checks every write, gives the sibling its
	 * owner and mode, syncs and closes it. 0, or -1 (Failed() is kWrite,
	 * the sibling removed). */
	int Seal();
	/* The sealed sibling's status: its modification time is the new file's. */
	const struct stat &Sealed() const { return sealed_; }
	/* The second half of Commit, after Seal: renames the sibling over the
	 * file and syncs the folder. 0, or -1 (Failed() is kRename, the
	 * sibling removed). */
	int Rename(bool no_replace = false);
	/* Lets go of the sibling, sealed or not: it stays under its name for
	 * the caller to finish by its own means, and nothing here removes or
	 * renames it any more. */
	void Keep();
	/* Removes the sibling; the file stays as it was. */
	void Discard();

	Step Failed() const { return failed_; }
	const char *TmpPath() const { return tmp_; }

private:
	int Fail(Step step);
	int Finish();

	std::string path_;
	char tmp_[4096] = {};
	int fd_ = -1;
	FILE *stream_ = nullptr;
	struct stat old_ = {};
	struct stat sealed_ = {};
	bool had_old_ = false;
	int mode_ = -1;
	bool own_ = false;
	bool fresh_ = false;
	uid_t uid_ = 0;
	gid_t gid_ = 0;
	Step failed_ = Step::kNone;
};

} // namespace slib

#endif
