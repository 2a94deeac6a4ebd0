/* Pieces of the patch analysis shared by its files. */
#ifndef UPDATER_ANALYSIS_ANALYSIS_INTERNAL_H
#define UPDATER_ANALYSIS_ANALYSIS_INTERNAL_H

namespace updt
{

/* The system disk of the models without RAID. */
constexpr char kSystemDisk[] = "/dev/hda";

/* Function name carried by the analysis's "%s(%d): " log lines. */
constexpr char kAnalyze[] = "ErrUPDTIAnalyze_WholeSystem";

/* The four version keys of a VERSION file, as read (texts). */
struct VersionKeys {
	char major[5];
	char minor[5];
	char phase[17];
	char build[9];
};

/* Reads the four keys of path in order; the index (0 to 3) of the first that
 * cannot be read, or -1 when all were read. */
int ANALYSISIReadVersion(const char *path, VersionKeys *keys) noexcept;

/* The old single-disk layout with a "/writeable" area: raises
 * gfSaveWriteableConfig, makes sure "defaultfs" is set and checks the free
 * space of "/writeable". 0, or the exit code. */
int ANALYSISIOldSingleDisk(int org_build, const char *new_model) noexcept;

} // namespace updt

#endif
