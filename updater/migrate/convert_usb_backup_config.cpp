/* The old USB backup turned into a local backup set, with its schedule. */
#include "updt/migrate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <syslog.h>

#include "migrate_internal.h"
#include "qelo/backup.h"
#include "qelo/crontab.h"
#include "slib/err.h"
#include "slib/file.h"
#include "toolkit/paths.h"
#include "updt/status.h"

namespace
{

constexpr char kSetName[] = "MyBackupSet";
constexpr char kOldCommand[] = "/usr/qelo/bin/qelousbbkp";
constexpr char kNewCommand[] = "/usr/qelo/bin/qelolocalbkp";
/* The bytes a share name may take in the old share list, per share. */
constexpr int kShareBytes = 493;

/* Reads key of file into buf (of size bytes); false on a read error, logged.
 * An absent key leaves buf empty. */
bool Read(const char *file, const char *key, char *buf, int size)
{
	if (size > 0 && SLIBFileGetKeyValue(file, key, buf, size, 0) < 0) {
		UPDTStepError(LOG_ERR,
		              "%s:%d SLIBFileGetKeyValue() failed!! szFile=[%s], szKey=[%s], "
		              "qeloerr=[0x%04X]",
		              __FILE_NAME__, __LINE__, file, key, SLIBErrGet());
		return false;
	}
	return true;
}

/* The shares the old USB backup took: its own list, or, when it has none,
 * every share of the normal kind. */
bool ReadShares(std::string &shares)
{
	char max[32] = {};
	if (!Read(slib::kQeloInfoDefaults, "maxshares", max, sizeof(max)))
		return false;
	int size;
	if (__builtin_mul_overflow(std::atoi(max), kShareBytes, &size) || size < 0) {
		UPDTStepError(LOG_ERR, "%s:%d out of memory!! size=[%s * %d]", __FILE_NAME__,
		              __LINE__, max, kShareBytes);
		return false;
	}
	std::string field(static_cast<size_t>(size), '\0');
	if (!Read(updt::migrate::kQeloInfo, "usbbkpshares", field.data(), size))
		return false;
	shares = field.c_str();
	if (shares.empty())
		shares = updt::migrate::NormalShares();
	return true;
}

/* "20090331140509-3" gives "2009/03/31 14:05"; numbers that do not match
 * stay 0. */
std::string LastBackupTime(const char *id)
{
	if (!*id)
		return "";
	int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
	(void) std::sscanf(id, "%04d%02d%02d%02d%02d%02d-", &year, &month, &day, &hour, &minute,
	                   &second);
	char text[17];
	std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d", year, month, day, hour,
	              minute);
	return text;
}

/* The new line is written before the old one goes: a failure between the
 * two leaves both. */
void MoveSchedule()
{
	QELOSCHEDULE sched{};
	int found = QELOScheduleGet(kOldCommand, &sched);
	if (found < 0) {
		const unsigned err = static_cast<unsigned>(SLIBErrGet());
		constexpr char kFormat[] =
		        "%s:%d Failed to get backup schedule. szCmd=[%s] errno=[0x%04X]";
		if (updt::migrate::Absent(slib::kCrontab))
			syslog(LOG_ERR, kFormat, __FILE_NAME__, __LINE__, kOldCommand, err);
		else
			UPDTStepError(LOG_ERR, kFormat, __FILE_NAME__, __LINE__, kOldCommand, err);
	}
	if (found != 1)
		return;
	std::snprintf(sched.szCommand, sizeof(sched.szCommand), "%s -a \"%s\"", kNewCommand,
	              kSetName);
	if (QELOScheduleSet(&sched) < 0) {
		UPDTStepError(LOG_ERR,
		              "%s:%d QELOScheduleSet() failed!! szCmd=[%s], errno=[0x%04X]",
		              __FILE_NAME__, __LINE__, sched.szCommand, SLIBErrGet());
		return;
	}
	if (QELOScheduleRemove(kOldCommand) < 0)
		UPDTStepError(LOG_ERR,
		              "%s:%d QELOScheduleRemove() failed!! szCmd=[%s], qeloerr=[0x%04X]",
		              __FILE_NAME__, __LINE__, kOldCommand, SLIBErrGet());
}

/* Whether the local sets hold the one this conversion writes: then an
 * earlier run wrote it and may have been stopped before the steps after it. */
bool HasConvertedSet()
{
	void **sets = nullptr;
	int count = QELOBackupConfGetAll(&sets, BACKUP_TYPE_LOCALBKP);
	bool found = false;
	for (int i = 0; i < count; i++) {
		auto *set = static_cast<PQELOLOCALBKPCONF>(sets[i]);
		found = found || (set && set->iDestType == LOCALBKP_DEST_USBBKP &&
		                  std::strcmp(set->szName, kSetName) == 0);
	}
	if (count > 0)
		QELOBackupConfFreeAll(sets, count, BACKUP_TYPE_LOCALBKP);
	else
		std::free(sets); /* sections none of which could be read */
	return found;
}

/* The steps after the new set is written. Each finds what is left to do:
 * a key already gone and a schedule already moved are no change, so a run
 * stopped part way is finished by the next and a finished one is left as
 * it is. */
void RemoveOldKeysAndMoveSchedule()
{
	using updt::migrate::kQeloInfo;
	/* The old keys go only once the new set is written. */
	for (const char *key : {"usbbkpshares", "usbbkpid", "usbbkpresult"})
		if (SLIBFileSetLine(kQeloInfo, key, nullptr, 0) < 0)
			UPDTStepError(LOG_ERR,
			              "%s:%d File to remove the line [%s]!! szFile=[%s],  "
			              "qeloerr=[0x%04X]",
			              __FILE_NAME__, __LINE__, key, kQeloInfo, SLIBErrGet());
	MoveSchedule();
}

} // namespace

void ConvertUsbBackupConfig(void) noexcept
{
	using updt::migrate::kQeloInfo;
	struct stat st;
	if (stat(SZF_LOCALBKP_CONF, &st) == 0) {
		/* A local-set file without the converted set is the new layout's
		 * own: nothing of the old backup is touched. */
		if (HasConvertedSet())
			RemoveOldKeysAndMoveSchedule();
		return;
	}
	std::string shares;
	char id[28] = {}, result[64] = {};
	if (!ReadShares(shares) || !Read(kQeloInfo, "usbbkpid", id, sizeof(id)) ||
	    !Read(kQeloInfo, "usbbkpresult", result, sizeof(result)))
		return;

	std::string time = LastBackupTime(id);
	QELOLOCALBKPCONF set{};
	set.iDestType = LOCALBKP_DEST_USBBKP;
	set.szName = const_cast<char *>(kSetName);
	set.szDestId = id;
	set.szDestShare = const_cast<char *>("usbbackup");
	set.szBkpShares = shares.data();
	set.szBkpApps = const_cast<char *>("");
	set.szLastBkpTime = time.data();
	set.szLastBkpResult = result;
	if (QELOLocalBkpConfSetOne(nullptr, &set) < 0) {
		UPDTStepError(LOG_ERR, "%s:%d QELOLocalBkpConfSetOne() failed!! qeloerr=[0x%04X]",
		              __FILE_NAME__, __LINE__, SLIBErrGet());
		return;
	}
	RemoveOldKeysAndMoveSchedule();
}
