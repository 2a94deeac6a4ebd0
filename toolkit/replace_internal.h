/* Helpers of the file-replacing recipe (the replace_*.cpp files): the
 * folder of a file, the names of its siblings and their sweep, the mode of
 * a new file, descriptors that stay clear of standard input, output and
 * error, and the observer of the changes. */
#ifndef TOOLKIT_REPLACE_INTERNAL_H
#define TOOLKIT_REPLACE_INTERNAL_H

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

#include "toolkit/replace.h"

namespace slib::replace_internal
{

/* The folder holding path. */
std::string ParentOf(const char *path);

/* The file name in path: what follows its last slash. */
std::string_view BaseOf(const char *path);

/* The mode a new file gets where its writer names none: whatever the
 * umask, a system file is readable by every user and writable by its
 * owner alone. */
constexpr mode_t kNewFileMode = 0644;

/* A unique sibling's name, "<folder>/.<base>.qelo-new.XXXXXX" with the X
 * made random: a hidden name that no person or other program gives a file,
 * so that its writers' leftovers can be told apart from anything else in
 * the folder. Written to out (size bytes): 0, or -1 with ENAMETOOLONG. */
int SiblingName(const char *path, char *out, size_t size);

/* Whether name (a name in the file's folder) has the form SiblingName
 * gives for the file base. */
bool IsSiblingName(std::string_view name, std::string_view base);

/* A writer killed between creating its sibling and renaming it leaves the
 * sibling behind, holding what the file would have held. Each writer holds
 * an exclusive lock (flock) on its sibling from its creation to its
 * rename, which the kernel drops with the writer, whatever becomes of its
 * process id: the siblings of path whose lock is free and that belong to
 * this process's user are removed, a live writer's never. Nothing that
 * SiblingName would not give is touched. */
void RemoveDeadSiblings(const char *path);

/* A descriptor above 2 for fd, which is consumed: a process started with
 * standard input, output or error closed is handed those first. -1 with
 * errno when none can be had. */
int AboveStdio(int fd);

/* Tells the observer set by SetReplaceObserver, if any, of a change. */
void TellObserver(const char *path, int fd, FileChange change);

} // namespace slib::replace_internal

#endif
