/* Telling the FTP daemon to reread the auto-block settings. */
#include "qelo/autoblock.h"

#include "toolkit/shell.h"
#include "internal/log.h"

void QELOAutoBlockServicesHup(void) noexcept
{
	/* A fixed command: nothing from outside reaches the shell. */
	if (slib::RunShell("/bin/kill -HUP `/bin/pidof ftpd` > /dev/null 2>&1") != 0)
		QELO_LOG(LOG_ERR, "Failed to hup ftpd");
}
