#include "qelo/conf.h"

#include <cstdio>
#include <strings.h>

#include "internal/log.h"
#include "internal/pipe.h"

int QELOConfSupportRaid(void) noexcept
{
	constexpr char kCmd[] = "/bin/get_key_value /etc.defaults/qeloinfo.conf supportraid";
	qelo::PipeFile pipe{popen(kCmd, "re")};
	if (!pipe) {
		slib::SLIBILog(LOG_ERR, "%s:%d Failed to popen cmd = '%s', errno=%m",
		               "conf_support_raid", __LINE__, kCmd);
		return 0;
	}
	char answer[8] = {};
	if (!std::fgets(answer, sizeof(answer), pipe.get()))
		return 0;
	return strncasecmp(answer, "yes", 3) == 0 ? 1 : 0;
}
