/* Which line of the crontab is a command's, shared by its reader and its
 * writer. */
#ifndef SDK_CRONTAB_CRONTAB_INTERNAL_H
#define SDK_CRONTAB_CRONTAB_INTERNAL_H

#include <string_view>

namespace qelo
{

/* Whether line runs command: a line that is no comment and holds the
 * command text as a whole, preceded by the line's start or a blank (the
 * fields before the command end in one) and followed by the line's end or
 * a blank. "/usr/bin/backup -a x" runs "/usr/bin/backup";
 * "/usr/bin/backup-photos" does not. */
bool CrontabLineRuns(std::string_view line, std::string_view command);

} // namespace qelo

#endif
