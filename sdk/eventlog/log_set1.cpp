/* Appending one event to the log file of its class. */
#include "qelo/eventlog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "eventlog_internal.h"
#include "slib/file.h"

namespace
{

constexpr char kSrc[] = "log_set1";

struct ClassConf {
	const char *size_key, *file_key, *file;
	int32_t limit;
};

/* By class; class 2 uses the entry of class 1, class 4 has none. */
constexpr ClassConf kClasses[9] = {
        {},
        {"syslogfilesize_MAX", "syslogfile", "/var/log/qelosys.log", qelo::kLogBuiltinSysLimit},
        {},
        {"connlogfilesize_MAX", "connlogfile", "/var/log/qeloconn.log", qelo::kLogBuiltinLimit},
        {},
        {"bkplogfilesize_MAX", "bkplogfile", "/var/log/qelobackup.log", qelo::kLogBuiltinLimit},
        {"copylogfilesize_MAX", "copylogfile", "/var/log/qelocopy.log", qelo::kLogBuiltinLimit},
        {"netbkplogfilesize_MAX", "netbkplogfile", "/var/log/qelonetbkp.log",
         qelo::kLogBuiltinLimit},
        {"surlogfilesize_MAX", "surlogfile", "/var/log/qelosur.log", qelo::kLogBuiltinLimit},
};

/* A decimal size; text that is no number reads as 0. */
int32_t ParseLimit(const char *sz)
{
	long long v = std::strtoll(sz, nullptr, 10);
	if (v > INT32_MAX)
		return INT32_MAX;
	if (v < INT32_MIN)
		return INT32_MIN;
	return static_cast<int32_t>(v);
}

/* The class's limit, from the settings file (written with the defaults
 * when missing); the file is shrunk to a limit read from it. A size too
 * small for any ring stands for the built-in one. */
int SettleLimit(int iClass, const ClassConf &conf)
{
	struct stat st;
	if (stat(qelo::kLogConf, &st) != 0) {
		if (QELOLogSetLogConf() != 0)
			return -1;
		qelo::g_iLogSizeLimit = conf.limit;
		(void) QELOLogChangeSize(conf.limit, iClass);
		return 0;
	}
	if (iClass != QELOLOG_SYS)
		slib::SLIBILog(LOG_INFO, "QELO : log file %s opened", qelo::kLogConf);
	char value[11]; /* at most 10 digits; a longer value counts as absent */
	if (SLIBFileGetKeyValue(qelo::kLogConf, conf.size_key, value, sizeof value, 0) <= 0) {
		qelo::g_iLogSizeLimit = conf.limit;
		return 0;
	}
	/* A size that no record fits in (0, negative, not a number) would
	 * empty the log before every event and then refuse the event. */
	int32_t limit = ParseLimit(value);
	qelo::g_iLogSizeLimit = limit < qelo::kLogRingMin ? conf.limit : limit;
	(void) QELOLogChangeSize(qelo::g_iLogSizeLimit, iClass);
	return 0;
}

} // namespace

int QELOLogSet1(int iClass, int iLevel, uint32_t uEventId, const char *szText1, const char *szText2,
                const char *szText3, const char *szText4) noexcept
{
	if (iClass == 4)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (iClass < QELOLOG_SYS || iClass > QELOLOG_SUR) {
		slib::SLIBILog(LOG_ERR, "logclass error!");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	if (iClass == QELOLOG_MAN)
		iClass = QELOLOG_SYS;
	const ClassConf &conf = kClasses[iClass];
	if (SettleLimit(iClass, conf) != 0)
		return -1;

	char file[32]; /* at most 31 characters; a longer path counts as absent */
	const char *path = conf.file;
	if (SLIBFileGetKeyValue(qelo::kLogConf, conf.file_key, file, sizeof file, 0) > 1)
		path = file;

	const char *texts[4] = {szText1, szText2, szText3, szText4};
	for (auto &t : texts)
		if (t && !*t)
			t = " ";
	return qelo::LogRecordWrite(path, iLevel, uEventId, texts) == -1 ? -1 : 0;
}
