/* Appending one event to the log file of its class. */
#include "qelo/eventlog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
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
        {"syslogfilesize_MAX", "syslogfile", qelo::kSysLogFile, qelo::kLogBuiltinSysLimit},
        {},
        {"connlogfilesize_MAX", "connlogfile", qelo::kConnLogFile, qelo::kLogBuiltinLimit},
        {},
        {"bkplogfilesize_MAX", "bkplogfile", qelo::kBkpLogFile, qelo::kLogBuiltinLimit},
        {"copylogfilesize_MAX", "copylogfile", qelo::kCopyLogFile, qelo::kLogBuiltinLimit},
        {"netbkplogfilesize_MAX", "netbkplogfile", qelo::kNetBkpLogFile, qelo::kLogBuiltinLimit},
        {"surlogfilesize_MAX", "surlogfile", qelo::kSurLogFile, qelo::kLogBuiltinLimit},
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
 * when missing); the file is shrunk to a limit read from it. A size that
 * cannot hold the record being written (0, negative, not a number, or just
 * too small) would empty the log and then refuse the event: it stands for
 * the built-in one. A record that not even the built-in size holds is
 * refused before the shrink drops anything. */
int SettleLimit(int iClass, const ClassConf &conf, uint32_t n)
{
	int32_t limit = conf.limit;
	bool shrink = true;
	struct stat st;
	if (stat(qelo::kLogConf, &st) != 0) {
		if (QELOLogSetLogConf() != 0)
			return -1;
	} else {
		if (iClass != QELOLOG_SYS)
			slib::SLIBILog(LOG_INFO, "QELO : log file %s opened", qelo::kLogConf);
		char value[11]; /* at most 10 digits; a longer value counts as absent */
		if (SLIBFileGetKeyValue(qelo::kLogConf, conf.size_key, value, sizeof value, 0) <= 0)
			shrink = false;
		else if (int32_t v = ParseLimit(value); qelo::LogRingHolds(v, n))
			limit = v;
	}
	if (!qelo::LogRingHolds(limit, n))
		return SLIB_FAIL(ERR_BAD_RECORD);
	qelo::g_iLogSizeLimit = limit;
	if (shrink)
		(void) QELOLogChangeSize(limit, iClass);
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

	const char *texts[4] = {szText1, szText2, szText3, szText4};
	for (auto &t : texts)
		if (t && !*t)
			t = " ";
	/* Built first: the limit depends on the record's length. */
	unsigned char *rec = nullptr;
	uint32_t n = qelo::LogRecordBuild(&rec, iLevel, uEventId, texts);
	if (n == 0)
		return -1;
	slib::MallocPtr<unsigned char> hold(rec);
	if (SettleLimit(iClass, conf, n) != 0)
		return -1;

	char file[32]; /* at most 31 characters; a longer path counts as absent */
	const char *path = conf.file;
	if (SLIBFileGetKeyValue(qelo::kLogConf, conf.file_key, file, sizeof file, 0) > 1)
		path = file;
	return qelo::LogRecordWrite(path, rec, n) == -1 ? -1 : 0;
}
