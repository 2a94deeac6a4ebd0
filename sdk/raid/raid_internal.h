/* Helpers shared by the files of the RAID module. */
#ifndef SDK_RAID_RAID_INTERNAL_H
#define SDK_RAID_RAID_INTERNAL_H

#include "internal/log.h"

/* The RAID module logs at LOG_DEBUG. */
#define RAID_LOG(fmt, ...) QELO_LOG(LOG_DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace qelo
{

/* The array number of a "/dev/md%d" path, or -1 when it has another form
 * (the line "invalide path" is logged and ERR_RAID_INFO recorded). */
int RAIDIParseMdPath(const char *szPath) noexcept;

} // namespace qelo

#endif
