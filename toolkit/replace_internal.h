/* Helpers of the file-replacing recipe (replace.cpp): the folder of a file,
 * the siblings it names after the writing process, the mode of a new file,
 * and descriptors that stay clear of standard input, output and error. */
#ifndef TOOLKIT_REPLACE_INTERNAL_H
#define TOOLKIT_REPLACE_INTERNAL_H

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace slib::replace_internal
{

/* The folder holding path. */
std::string ParentOf(const char *path);

/* The process id in name when it is a sibling of the file base as
 * FileReplace names them, "<base>.<pid>.XXXXXX"; 0 otherwise. */
pid_t SiblingPid(std::string_view name, std::string_view base);

/* A writer killed between creating its sibling and renaming it leaves the
 * sibling behind for good: private, but holding what the file would have
 * held. Those of writers that are gone are removed; a live process's sibling
 * stays, whatever that process is, and this process's own too while one of
 * its descriptors refers to it (one named with this process's id that none
 * does was left by an earlier process of the same id). */
void RemoveGoneSiblings(const char *path);

/* The mode a file created with 0666 gets: 0666 less the umask. */
mode_t CreationMode();

/* A descriptor above 2 for fd, which is consumed: a process started with
 * standard input, output or error closed is handed those first. -1 with
 * errno when none can be had. */
int AboveStdio(int fd);

} // namespace slib::replace_internal

#endif
