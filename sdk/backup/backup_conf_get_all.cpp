#include "qelo/backup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>

#include "backup_internal.h"
#include "slibi/fail.h"
#include "internal/log.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "internal/holder.h"
#include "slib/file.h"
#include "slib/list.h"
#include "slib/str.h"
#include "toolkit/single_file.h"

namespace
{

constexpr char kSrc[] = "backup_conf_get_all";

/* The records read so far; released unless handed to the caller. */
struct Sets {
	void **array = nullptr;
	int count = 0;
	int type = BACKUP_TYPE_NETBKP;
	~Sets()
	{
		if (!array)
			return;
		if (type == BACKUP_TYPE_NETBKP)
			for (int i = 0; i < count; i++)
				QELONetBkpConfFree(static_cast<PQELONETBKPCONF>(array[i]));
		else
			for (int i = 0; i < count; i++)
				QELOLocalBkpConfFree(static_cast<PQELOLOCALBKPCONF>(array[i]));
		std::free(array);
	}
};

class Reader
{
public:
	Reader(int type, int capacity, Sets &sets) : type_(type), capacity_(capacity), sets_(sets)
	{
	}

	/* Stores the set whose lines were read, when there is one: 0 or -1. */
	int StorePending()
	{
		if (!*name_)
			return 0;
		if (sets_.count >= capacity_) {
			slib::SLIBILog(LOG_ERR, "%s:%d iCount [%d] >= cBkpset [%d].", kSrc,
			               __LINE__, sets_.count, capacity_);
			return SLIB_FAIL(ERR_BAD_RECORD);
		}
		void *rec = type_ == BACKUP_TYPE_NETBKP
		                    ? static_cast<void *>(QELONetBkpConfAlloc(name_, hash_.p))
		                    : static_cast<void *>(QELOLocalBkpConfAlloc(name_, hash_.p));
		if (!rec) {
			slib::SLIBILog(
			        LOG_ERR,
			        "%s:%d %s() failed!! szCurSetName=[%s], idx=[%d], errno=[0x%04X]",
			        kSrc, __LINE__,
			        type_ == BACKUP_TYPE_NETBKP ? "QELONetBkpConfAlloc"
			                                    : "QELOLocalBkpConfAlloc",
			        name_, sets_.count, SLIBErrGet());
			return -1;
		}
		sets_.array[sets_.count++] = rec;
		return 0;
	}

	/* A section header: the set before it is stored, its name taken. */
	int Header(const char *line)
	{
		if (StorePending() < 0)
			return -1;
		if (qelo::BkpSectionName(line, name_, sizeof(name_)) < 0) {
			*name_ = '\0';
			slib::SLIBILog(LOG_ERR,
			               "%s:%d Failed to parse section name[%s], errno=[0x%04X]",
			               kSrc, __LINE__, line, SLIBErrGet());
			return 0;
		}
		SLIBSzHashRemoveAll(hash_.p);
		return 0;
	}

	/* A key line of the current set; lines outside a set are skipped. */
	int KeyLine(char *line)
	{
		if (!*name_)
			return 0;
		if (SLIBStrTrimSpace(line, nullptr) < 0) {
			slib::SLIBILog(LOG_ERR, "%s:%d SLIBStrTrimSpace() failed! errno=[0x%04X]",
			               kSrc, __LINE__, SLIBErrGet());
			return -1;
		}
		if (!*line)
			return 0;
		SLIBSzListRemoveAll(pair_.p);
		if (SLIBStrSepPair(line, &pair_.p) < 0) {
			slib::SLIBILog(LOG_ERR, "%s:%d SLIBStrSepPair [%s] failed!! errno=[0x%04X]",
			               kSrc, __LINE__, line, SLIBErrGet());
			return 0;
		}
		if (SLIBSzHashSetValue(&hash_.p, SzSLIBSzListGet(pair_.p, 0),
		                       SzSLIBSzListGet(pair_.p, 1)) < 0) {
			slib::SLIBILog(LOG_ERR, "%s:%d SLIBSzHashSetValue() failed. errno=[0x%04X]",
			               kSrc, __LINE__, SLIBErrGet());
			return -1;
		}
		return 0;
	}

	bool Ready() const { return hash_.p && pair_.p; }

private:
	int type_, capacity_;
	Sets &sets_;
	qelo::HashHolder hash_{SLIBSzHashAlloc(1024)};
	qelo::ListHolder pair_{PslSLIBSzListAlloc(512)};
	char name_[BACKUP_SET_NAME_MAX + 1] = {};
};

int ReadSets(FILE *fp, Reader &reader)
{
	slib::LineReader in(fp);
	int got;
	while ((got = in.Read()) > 0) {
		char *line = in.Data();
		int rc = SLIBFileIsSectionLine(line, static_cast<int>(in.Raw().size()))
		                 ? reader.Header(line)
		                 : reader.KeyLine(line);
		if (rc < 0)
			return -1;
	}
	if (got < 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	return reader.StorePending();
}

} // namespace

int QELOBackupConfGetAll(void ***pppBkpConf, int bkpType) noexcept
{
	if (!pppBkpConf)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	*pppBkpConf = nullptr;
	const int type = bkpType == BACKUP_TYPE_NETBKP ? BACKUP_TYPE_NETBKP : BACKUP_TYPE_LOCALBKP;
	const char *file = type == BACKUP_TYPE_NETBKP ? SZF_NETBKP_CONF : SZF_LOCALBKP_CONF;
	int capacity = QELOBackupConfSectionCount(file);
	if (capacity < 0) {
		slib::SLIBILog(LOG_ERR,
		               "%s:%d QELOBackupConfSectionCount() failed!! errno=[0x%04X]", kSrc,
		               __LINE__, SLIBErrGet());
		return -1;
	}
	if (capacity == 0)
		return 0;

	Sets sets;
	sets.type = type;
	sets.array =
	        static_cast<void **>(std::calloc(static_cast<size_t>(capacity), sizeof(void *)));
	Reader reader(type, capacity, sets);
	if (!sets.array || !reader.Ready()) {
		slib::SLIBILog(LOG_ERR, "%s:%d out of memory!!", kSrc, __LINE__);
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	slib::StdioFile fp{slib::SLIBIFopenRegular(file)};
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	if (ReadSets(fp.get(), reader) < 0)
		return -1;
	int count = sets.count;
	/* The caller releases count records: with none, nothing is handed over. */
	if (count == 0)
		return 0;
	*pppBkpConf = sets.array;
	sets.array = nullptr;
	return count;
}
