/* Reading the settings file into the share store. */
#include "qelo/share.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "slibi/fail.h"
#include "internal/holder.h"
#include "toolkit/line_reader.h"
#include "internal/log.h"
#include "share_internal.h"
#include "slib/file.h"
#include "slib/str.h"

namespace
{
constexpr char kSrc[] = "share_db_build";

/* The reader's working state. */
class Reader
{
public:
	Reader(PQELOSHAREDB db, PQELOGROUPDB groups, PQELOUSERDB users)
	    : db_(db), groups_(groups), users_(users)
	{
	}

	int Init() { return list_.p && hash_.p ? 0 : SLIB_FAIL(ERR_OUT_OF_MEMORY); }

	/* One line without its line feed. 0, -1 for a failure of the system. */
	int Line(std::string_view raw)
	{
		std::string line(raw.substr(0, raw.find('\0')));
		if (SLIBFileIsSectionLine(line.c_str(), static_cast<int>(line.size())))
			return Header(line);
		if (type_ == qelo::kSectionNone)
			return 0;
		(void) SLIBStrTrimSpace(line.data(), nullptr);
		line.resize(std::strlen(line.c_str()));
		int rc = type_ == qelo::kSectionShare ? ShareLine(line) : ReservedLine(line);
		if (rc > 0) {
			QELO_LOG(LOG_ERR, "Failed to set section data. section[%s], qeloerr=0x%04X",
			         name_.c_str(), SLIBErrGet());
			ShareDBSectionReset(list_.p, hash_.p, type_);
			type_ = qelo::kSectionNone;
			return 0;
		}
		return rc;
	}

	/* Stores the open section. 0, -1 for a failure of the system; a
	 * malformed section is logged and left out. */
	int Finish()
	{
		if (type_ == qelo::kSectionNone)
			return 0;
		bool malformed = false;
		int rc = qelo::SHAREISetOne(db_, list_.p, hash_.p, name_.c_str(), type_, groups_,
		                            users_, &malformed);
		if (rc != 0) {
			QELO_LOG(LOG_ERR, "ShareDBSetOne() failed! qeloerr=0x%04X", SLIBErrGet());
			if (!malformed)
				return -1;
			QELO_LOG(LOG_ERR, "section [%s] left out", name_.c_str());
		}
		ShareDBSectionReset(list_.p, hash_.p, type_);
		type_ = qelo::kSectionNone;
		return 0;
	}

private:
	int Header(const std::string &line)
	{
		if (Finish() != 0)
			return -1;
		char name[qelo::kShareSectionNameSize];
		if (QELOShareParseSectionName(line.c_str(), name, sizeof name) != 0) {
			QELO_LOG(LOG_ERR, "Failed to parse section name[%s], qeloerr=0x%04X",
			         line.c_str(), SLIBErrGet());
			return 0;
		}
		name_ = name;
		if (QELOShareSectionTypeGet(name) != 1) {
			type_ = qelo::kSectionShare;
			return 0;
		}
		if (SLIBSzListPush(&list_.p, name) < 0) {
			QELO_LOG(LOG_ERR, "SLIBSzListPush [%s] failed!! qeloerr=0x%04X", name,
			         SLIBErrGet());
			return -1;
		}
		type_ = qelo::kSectionReserved;
		return 0;
	}

	/* 0 taken, 1 malformed, -1 failure. */
	int ShareLine(std::string &line)
	{
		/* Comment lines and blank lines carry nothing of the share. */
		if (line.empty() || line[0] == '#' || line[0] == ';')
			return 0;
		size_t eq = line.find('=');
		if (eq == std::string::npos) {
			SLIBErrSet(ERR_BAD_RECORD, kSrc, __LINE__);
			return 1;
		}
		line[eq] = '\0';
		char *key = line.data(), *value = line.data() + eq + 1;
		(void) SLIBStrTrimSpace(key, nullptr);
		(void) SLIBStrTrimSpace(value, nullptr);
		if (!*key) {
			SLIBErrSet(ERR_BAD_RECORD, kSrc, __LINE__);
			return 1;
		}
		return SLIBSzHashSetValue(&hash_.p, key, value) < 0 ? SLIB_FAIL(ERR_OUT_OF_MEMORY)
		                                                    : 0;
	}

	int ReservedLine(const std::string &line)
	{
		return SLIBSzListPush(&list_.p, line.c_str()) < 0 ? -1 : 0;
	}

	PQELOSHAREDB db_;
	PQELOGROUPDB groups_;
	PQELOUSERDB users_;
	qelo::ListHolder list_{PslSLIBSzListAlloc(512)};
	qelo::HashHolder hash_{SLIBSzHashAlloc(1024)};
	std::string name_;
	int type_ = qelo::kSectionNone;
};

int Fill(FILE *fp, PQELOSHAREDB db, PQELOGROUPDB groups, PQELOUSERDB users)
{
	Reader reader(db, groups, users);
	if (reader.Init() != 0)
		return -1;
	slib::LineReader lines(fp);
	std::string_view line;
	while (lines.Next(&line)) {
		if (reader.Line(line) != 0)
			return -1;
	}
	if (lines.Failed()) {
		QELO_LOG(LOG_ERR, "Fail to read the end of the file. errno=%d/%m", errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	return reader.Finish();
}

} // namespace

namespace qelo
{

int SHAREIBuildTree(FILE *fp, PQELOSHAREDB pDb) noexcept
{
	if (!fp || !pDb || !pDb->pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	/* The stores the lists are cleaned against, once for the whole file. */
	ShareListStores stores;
	if (!stores.Open())
		return SLIB_FAIL(ERR_OPEN_FAILED);
	return Fill(fp, pDb, stores.groups.p, stores.users.p);
}

} // namespace qelo

int QELOShareDBBuild(FILE *fp, PQELOSHAREDB pDb) noexcept
{
	if (!fp || !pDb || !pDb->pDb)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	qelo::ShareCacheRef r(pDb);
	/* Unsealed while it fills: a reader never takes half a build for a
	 * current store. */
	if (qelo::CacheUnseal(qelo::kShareCache, r.ref) != 0)
		return -1;
	if (qelo::SHAREIBuildTree(fp, pDb) != 0)
		return -1;
	struct stat st;
	if (fstat(fileno(fp), &st) != 0) {
		int err = errno;
		QELO_LOG(LOG_ERR, "fstat() failed!! errno=%d/%m", err);
		return SLIB_FAIL(qelo::CacheStatErrCode(err));
	}
	if (qelo::CacheSeal(qelo::kShareCache, r.ref, &st.st_mtime) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbConfSyncTimeSet() failed!! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}
