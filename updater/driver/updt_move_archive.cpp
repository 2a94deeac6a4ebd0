#include "updt/driver.h"

#include <string>
#include <syslog.h>
#include <unistd.h>

#include "command/command_internal.h"
#include "updt/step_files.h"

void UPDTMoveArchive(void) noexcept
{
	const std::string archive = std::string(gszWorkDir) + "/" + UPDT_SYSTEM_ARCHIVE;
	if (access(archive.c_str(), F_OK) != 0)
		return;
	const std::string target = std::string(gszVolume) + "/" + UPDT_VOLUME_ARCHIVE;
	if (updt::ExecuteBounded("/bin/mv -f " + updt::ShellQuote(archive) + " " +
	                         updt::ShellQuote(target)) != 0)
		syslog(LOG_ERR, "%s(%d): mv %s to %s/%s fail.", __func__, __LINE__, archive.c_str(),
		       gszVolume, UPDT_VOLUME_ARCHIVE);
}
