/* Shared by the writers of the status files and the update log. */
#ifndef UPDATER_STATUS_STATUS_INTERNAL_H
#define UPDATER_STATUS_STATUS_INTERNAL_H

namespace updt
{

/* Logs to syslog that the status file or log at path was refused or could
 * not be opened (err, an errno), for szFunc at line: once per file in a
 * run, since the file is written again at every step and what stands at
 * its name stays for the run. */
void ReportRefusedFile(const char *path, int err, const char *szFunc, int line) noexcept;

} // namespace updt

namespace updt::status
{

/* The step failures counted by UPDTStepError. */
extern int g_step_errors;

} // namespace updt::status

#endif
