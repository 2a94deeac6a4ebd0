/* The record of the kept settings: where it lies, what it holds, and its
 * index. */
#ifndef UPDATER_KEEP_KEEP_INTERNAL_H
#define UPDATER_KEEP_KEEP_INTERNAL_H

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace updt::keep
{

/* A descriptor's own name, for what must be reached through it. */
inline constexpr char kSelfFd[] = "/proc/self/fd/";

/* The kept settings' folder in use. It is used only while it is root's
 * own and private (the one trust rule, toolkit/trust.h), judged on a
 * descriptor opened without following a link, and only through that
 * descriptor from then on: KeptDir() names the folder as the descriptor
 * holds it, whatever becomes of its name. UseKeptDir opens name as the
 * folder in use: 1, 0 when nothing is there, -1 when it cannot be used
 * (a link, no folder, not root's own private folder: set aside, and both
 * logs name it). */
int UseKeptDir(const std::string &name);
void LeaveKeptDir();
/* The kept settings of this run's working folder. */
std::string WorkKeptName();
/* The name of the folder in use, for the logs. */
std::string KeptName();
/* The folder in use, its index and the mark of a restore under way. */
std::string KeptDir();
std::string KeptIndex();
std::string RestoreMark();
/* Whether a whole record lies there. */
bool HaveRecord();

/* The digest of each file of the record in use (its index, origin and
 * homes, and every copy its index names), one line "<file> <digest>"
 * each: what the record of the update in progress holds of them. Empty,
 * with why, when a line of the index is not of its form or names a file
 * that no update keeps. */
std::string DigestsOfRecord(std::string *why);
/* Whether the record in use is whole and as it was taken: its digests
 * are those recorded (SzUPDTRecordedKeptDigests). Else both logs name it,
 * it is set aside and left. */
bool RecordAsTaken();
/* The digests this run took or checked, for the record of the update. */
std::string &TakenDigests();

/* What a record was made for: the running system's version file, then the
 * patch's. A record found by a later update (the working folder serves
 * every update) holds the settings of another time: the running system's
 * settings are put back only from a record made on the running system,
 * and only a rerun of the same patch keeps an earlier run's record. */
std::string Origin();
std::string OriginPath();
bool RecordOfThisSystem();
bool RecordOfThisUpdate();

/* The record in the working folder is this run's: made by it, or kept
 * from an earlier run of the same update. Only then is it put back. */
extern bool g_kept_by_this_run;

/* The files an update may change, remove or create before its end, as
 * they are named now. */
std::vector<std::string> PathsToKeep();
/* Whether an update keeps path: a file of that list, or one of the files
 * of its kinds (an interface, a network-backup set) another time names. */
bool Keepable(const std::string &path);

/* One kept file: a regular file with its mode and owner, its content in
 * the record under the entry's number; or a name that did not exist. */
struct Entry {
	bool existed = false;
	mode_t mode = 0;
	uid_t uid = 0;
	gid_t gid = 0;
	std::string path;
};
/* "<record>/<n>". */
std::string ContentPath(size_t n);
/* The index's line of an entry, and back: false for a line that is none. */
std::string IndexLine(const Entry &entry);
bool ParseIndexLine(const std::string &line, Entry *entry);

/* The value of key in the record's copy of path, as UPDTKeptKeyValue. */
int KeptKeyValue(const char *path, const char *key, char *value, int size);

/* Copies what is left to read of from into to: 0, or -1 with errno. */
int CopyData(int from, int to);

/* The whole of the regular file at path, read line by line; empty when it
 * cannot be read. */
std::string ReadAll(const std::string &path);

/* The content of each file of the index that the update writes is
 * recorded before it goes in place: a line "<digest>\t<path>" in the
 * record's "states", synced; and "mixed\t<path>" where the file held, just
 * before, what the update does not know (another changed it first, and the
 * update's content carries that change). A file is put back only while it
 * holds one of the update's contents and is not mixed: any other content
 * is another's change, made while the update ran or between a killed run
 * and its rerun, and stays. */
std::string StatesPath();
inline constexpr char kMixed[] = "mixed";
/* The state of a name that holds nothing. */
inline constexpr char kGone[] = "-";
/* The digest of what fd holds from its start (read with pread); empty when
 * it cannot be read. */
std::string DigestOf(int fd);
/* The digest of the regular file at path, kGone when nothing is there,
 * empty for what cannot be read or is no regular file. */
std::string StateOf(const std::string &path);
/* Calls fn(state, path) for each line of "states". */
void ForEachState(const std::function<void(const std::string &, const std::string &)> &fn);
/* From now on, each content this process seals for a file of the record's
 * index is recorded; Stop ends that. */
void NoteWrites();
void StopNotingWrites();

/* The home folders as they were before the first change: a line
 * "<device>\t<inode>\t<name>" for each folder under the users' home root,
 * so that a home the update moved (an account renamed) goes back under its
 * name. */
std::string HomesPath();
std::string HomesNow();

/* Removes the record in use through its descriptor, its index first, so
 * that a cut-short removal leaves no record that could be taken for whole;
 * then the folder, while its name still holds it; then leaves it. */
void RemoveRecord();

} // namespace updt::keep

#endif
