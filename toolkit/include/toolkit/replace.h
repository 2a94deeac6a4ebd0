/* Replacing a file whole, for every writer that changes existing lines.
 *
 * The new content goes into a temporary sibling, created exclusively and
 * never through a link; Commit checks every write, gives the sibling its
 * owner and mode, syncs it, closes it, renames it over the file and syncs
 * the folder, so that after a crash the file is either the old one or the
 * new one, whole. Until Commit returns 0 the file is as it was: a failure at
 * any step, and the destructor without Commit, remove the sibling.
 *
 * A sibling is private to its writer until just before its rename: it has
 * no name at all where the file system allows (a file opened with
 * O_TMPFILE, linked under its name only then), else a hidden name that
 * nothing else gives a file, and mode 0600 (never more than the file's own
 * mode) until its mode is set, so that a writer killed at any point leaves
 * no copy of a secret that others may read. The next writer of the file removes what a killed one
 * left, and never anything else: a person's "crontab.20240101.backup" stays.
 *
 * A symbolic link at the file's name is refused (Begin fails with ELOOP):
 * the file is never written through one, nor replaced by a copy of what it
 * points to, as a writer appending in place refuses it too. A hard link
 * needs no refusal: the rename gives the name a new file and leaves the
 * other name's file as it was.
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

/* Told of each change this process makes to a file through the writers
 * below, so that a program that must later tell its own writes from
 * others' (the updater putting back only what it changed) records them:
 * kSealed with a descriptor of the new content a FileReplace sealed, before
 * its rename (read it through a descriptor of its own; leave this one
 * open); kInPlaceBefore and kInPlaceAfter (fd -1) around a change written
 * into the file itself. One observer at a time, none by default; it keeps
 * errno. */
enum class FileChange { kSealed, kInPlaceBefore, kInPlaceAfter };
using ReplaceObserver = void (*)(const char *path, int fd, FileChange change);
void SetReplaceObserver(ReplaceObserver observer);
/* Tells the observer, if any, of a change written in place. */
void TellReplaceObserver(const char *path, FileChange change);

/* Removes the siblings of path that dead writers left, as Begin does
 * first, for a program that clears them whether or not it writes the file
 * this time: a live writer's never, and nothing but such a sibling. */
void SLIBIRemoveDeadSiblings(const char *path);

class FileReplace
{
public:
	enum class Step { kNone, kCreate, kWrite, kRename };

	FileReplace() = default;
	~FileReplace() { Discard(); }
	FileReplace(const FileReplace &) = delete;
	FileReplace &operator=(const FileReplace &) = delete;

	/* Creates the sibling of path, on a descriptor above 2 (a stray
	 * write to standard output never lands in it), mode 0600. Without tmp
	 * it is unique and unnamed, or named as above where the file system
	 * cannot make a file without a name; the siblings of path that dead
	 * writers left are removed first, whatever their process ids were, a
	 * live writer's never. With tmp (a name the system fixes) a stale one
	 * left by a killed writer is removed first; callers of a fixed name
	 * hold the lock of the file's family, and finish a set of sealed
	 * siblings by their own means, so such a sibling gets its mode at its
	 * seal. Every setting below starts anew: set them after Begin. */
	int Begin(const char *path, const char *tmp = nullptr);
	/* Gives a unique sibling its name now (before or after its seal), for
	 * a writer that hands the name to another program (TmpPath()); it
	 * stays private (0600) and its writer's until its rename. 0, or -1
	 * (Failed() is kCreate, the sibling removed). */
	int Name();

	/* The owner and mode the file gets. By default those of the regular
	 * file at path when Begin ran; for a file that was missing, the
	 * running process's and 0644, whatever the umask. */
	void SetMode(mode_t mode) { set_.mode = int(mode & 07777); }
	void SetOwner(uid_t uid, gid_t gid)
	{
		set_.uid = uid;
		set_.gid = gid;
		set_.own = true;
	}
	/* The owner and mode of a file created anew, whatever the old file's:
	 * the running process's and 0644. */
	void SetNewFile() { set_.fresh = true; }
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
	 * owner (and a fixed name's sibling its mode), syncs and closes it. 0,
	 * or -1 (Failed() is kWrite, the sibling removed). */
	int Seal();
	/* The sealed sibling's status, with the mode the file gets: its
	 * modification time is the new file's. */
	const struct stat &Sealed() const { return sealed_; }
	/* The second half of Commit, after Seal: names a unique sibling and
	 * gives it its mode, renames it over the file and syncs the folder.
	 * 0, or -1 (Failed() is kRename, the sibling removed). A sibling name
	 * that no longer holds the file this writer sealed (a second writer of
	 * a fixed name removed it and made its own) is neither renamed nor
	 * removed: ESTALE. */
	int Rename(bool no_replace = false);
	/* Lets go of the sibling, sealed or not: it stays under its name for
	 * the caller to finish by its own means, and nothing here removes or
	 * renames it any more. TmpPath() still names it until the next Begin.
	 * A unique sibling is named first, and once let go it is the next
	 * writer's to remove, as a killed writer's is. */
	void Keep();
	/* Removes the sibling, when its name still holds it; the file stays
	 * as it was. */
	void Discard();

	Step Failed() const { return failed_; }
	/* The sibling's name (for a unique one not yet named, the name it
	 * will get); empty once it is renamed or removed. */
	const char *TmpPath() const { return tmp_; }

private:
	int Fail(Step step);
	int Finish();
	int Create(const char *tmp);
	mode_t FirstMode() const;
	int CreateUnique();
	int Link(int fd);
	int Made(int fd);
	bool Ours() const;
	void Release();

	std::string path_;
	char tmp_[4096] = {};
	int fd_ = -1;
	FILE *stream_ = nullptr;
	struct stat old_ = {};
	struct stat sealed_ = {};
	/* The sibling this writer created, held open from its seal to its
	 * rename so that no other file can take its inode number meanwhile. */
	dev_t made_dev_ = 0;
	ino_t made_ino_ = 0;
	int hold_ = -1;
	bool had_old_ = false;
	bool kept_ = false;
	/* Whether the sibling's name is the caller's, and whether it has one. */
	bool fixed_ = false;
	bool named_ = false;
	mode_t mode_ = 0600;
	struct Settings {
		int mode = -1;
		bool own = false;
		bool fresh = false;
		uid_t uid = 0;
		gid_t gid = 0;
	} set_;
	Step failed_ = Step::kNone;
};

} // namespace slib

#endif
