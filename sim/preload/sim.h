/* Shared pieces of the appliance stand-in's preload library.
 *
 * The stand-in keeps its state and fault plan in files under one directory
 * inside the sandbox: $QELO_SIM_STATE, or "/sim" when that is unset. */
#ifndef SIM_PRELOAD_SIM_H
#define SIM_PRELOAD_SIM_H

#include <string>

namespace sim
{

/* The state directory, and a path inside it. */
const char *StateDir();
std::string StatePath(const char *name);

/* Request handlers of the emulated device families. Each returns true when
 * the request was for one of its devices and stores the C library's result
 * in *result (setting errno on failure); false hands the request on. A
 * family that is not built in keeps the weak default, which answers false. */
bool MtdIoctl(int fd, unsigned long request, void *arg, int *result);
bool MdIoctl(int fd, unsigned long request, void *arg, int *result);
bool NetIoctl(int fd, unsigned long request, void *arg, int *result);

/* A kernel file served from the state directory: true with its path
 * there in *host (see served.cpp). */
bool ServedPath(const char *path, std::string *host);

/* State files are key=value lines ('#' starts a comment, blanks around
 * key and value and one pair of double quotes are dropped); they are read
 * afresh on every call, so a test may change them between calls. */
/* The value of key in the state file; false when the file or key is missing. */
bool StateGet(const char *file, const char *key, std::string *value);
/* An errno given by name ("ENOSYS") or number; 0 when the key is missing. */
int StateErrno(const char *file, const char *key);
/* Appends one line to a journal in the state directory; errno is kept. */
void JournalAppend(const char *file, const std::string &line);

} // namespace sim

#endif
