/* Helpers shared by the files of the RAID module. */
#ifndef SDK_RAID_INTERNAL_H
#define SDK_RAID_INTERNAL_H

#include <syslog.h>

/* Every line of the module goes to syslog at LOG_DEBUG, led by the source
 * file's name and line. A format using %m must run before anything that can
 * change errno, so lines are written before the failure is recorded. */
#define RAID_LOG(fmt, ...)                                                                         \
	syslog(LOG_DEBUG, "%s:%d " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace qelo
{

/* The array number of a "/dev/md%d" path, or -1 when it has another form
 * (the line "invalide path" is logged and ERR_RAID_INFO recorded). */
int RAIDIParseMdPath(const char *szPath) noexcept;

} // namespace qelo

#endif
