/* Helpers shared by the files of the RAID module. */
#ifndef SDK_RAID_RAID_INTERNAL_H
#define SDK_RAID_RAID_INTERNAL_H

#include <cstdint>
#include <cstdio>

#include "internal/log.h"

/* The RAID module logs at LOG_DEBUG. */
#define RAID_LOG(fmt, ...) QELO_LOG(LOG_DEBUG, fmt __VA_OPT__(, ) __VA_ARGS__)

namespace qelo
{

/* The array number of a "/dev/md%d" path, or -1 when it has another form
 * (the line "invalide path" is logged and ERR_RAID_INFO recorded). */
int RAIDIParseMdPath(const char *szPath) noexcept;

/* RCPartitionConfigs on the listing of the partition-table tool: the first
 * line of fp, at most 63 characters of it. */
int64_t RAIDIPartitionListing(FILE *fp, uint32_t *puStart, uint32_t *puId) noexcept;

} // namespace qelo

#endif
