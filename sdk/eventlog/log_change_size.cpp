/* Shrinking a class's event-log file to a size limit. */
#include "qelo/eventlog.h"

#include <sys/stat.h>

#include "internal/log.h"
#include "eventlog_internal.h"

namespace
{

/* The shrink's own files by class; the settings file is not asked. */
const char *ClassFile(int iClass)
{
	switch (iClass) {
	case QELOLOG_SYS:
		return qelo::kSysLogFile;
	case QELOLOG_MAN:
		return qelo::kManLogFile;
	case QELOLOG_CONN:
		return qelo::kConnLogFile;
	case QELOLOG_BKP:
		return qelo::kBkpLogFile;
	case QELOLOG_COPY:
		return qelo::kCopyLogFile;
	case QELOLOG_NETBKP:
		return qelo::kNetBkpLogFile;
	case QELOLOG_SUR:
		return qelo::kSurLogFile;
	default:
		return nullptr;
	}
}

} // namespace

int QELOLogChangeSize(int32_t iSize, int iClass) noexcept
{
	const char *path = ClassFile(iClass);
	if (!path)
		return 0;
	struct stat st;
	if (stat(path, &st) != 0) {
		slib::SLIBILog(LOG_ERR, "QELOLogChangeSize : logfile %s not existed", path);
		return 0;
	}
	if (int64_t(st.st_size) <= int64_t(iSize))
		return 0;
	return qelo::LogTrimToSize(int64_t(st.st_size) - iSize, path);
}
