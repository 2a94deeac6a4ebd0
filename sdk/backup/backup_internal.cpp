/* The backup sets' records: their keys, section names, destinations and the writer of a section. */
#include "backup_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "toolkit/writer_lock.h"
#include "qelo/share.h"
#include "internal/holder.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/list.h"
#include "slib/str.h"
#include "toolkit/single_file.h"

namespace qelo
{

namespace
{

constexpr char kSrc[] = "backup_internal";
constexpr const char *kDestNames[] = {"internal", "usb", "esata", "usbbkp", "esatabkp"};

/* Whether the header written for name reads back as name: the reader cuts
 * the text after '[' at BACKUP_SET_NAME_MAX bytes before it looks for the
 * closing ']'. A set read under a cut name could never be written again in
 * its place. */
bool ReadsBack(const char *name)
{
	const std::string header = std::string("[") + name + "]";
	char read[BACKUP_SET_NAME_MAX + 1];
	return BkpSectionName(header.c_str(), read, sizeof read) == 0 &&
	       std::strcmp(read, name) == 0;
}

/* A line feed would add lines or a whole section, and other readers of the
 * file take a carriage return for a line's end as well; a double quote
 * would end the quoted value early. */
bool Writable(const char *name, const std::vector<BkpKeyValue> &pairs)
{
	if (!name || !*name || std::strpbrk(name, "\r\n") || !ReadsBack(name))
		return false;
	for (const auto &p : pairs)
		if (p.value.find_first_of("\r\n\"") != std::string::npos)
			return false;
	return true;
}

/* Whether every pair of hash, written in the line format, reads back as
 * itself through the reader's steps (the line trimmed whole, then split at
 * its first '='). A key kept from the file that begins with a double quote
 * does not: written before the value in double quotes, its line is
 * enclosed in a pair that the trim takes off, and it reads as another key,
 * which may be one of the set's own. 1, 0, or -1 when memory is short. */
int PairsReadBack(const SLIBSZHASH *hash)
{
	ListHolder keys{PslSLIBSzListAlloc(512)}, pair{PslSLIBSzListAlloc(512)};
	if (!keys.p || !pair.p || SLIBSzHashEnumKey(hash, &keys.p) < 0)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	for (int i = 0; i < keys.p->nItem; i++) {
		const char *key = SzSLIBSzListGet(keys.p, i);
		const char *value = SzSLIBSzHashGetValue(hash, key);
		std::string line = std::string("\t") + key + "=\"" + value + "\"";
		SLIBSzListRemoveAll(pair.p);
		if (SLIBStrTrimSpace(line.data(), nullptr) < 0 ||
		    SLIBStrSepPair(line.c_str(), &pair.p) < 0 || pair.p->nItem != 2 ||
		    std::strcmp(SzSLIBSzListGet(pair.p, 0), key) != 0 ||
		    std::strcmp(SzSLIBSzListGet(pair.p, 1), value) != 0)
			return 0;
	}
	return 1;
}

/* A new settings file is made empty and 0600 before the section is added:
 * network sets hold remote passwords in the clear. */
int CreateIfMissing(const char *file)
{
	struct stat st;
	if (stat(file, &st) == 0)
		return 0;
	if (errno != ENOENT) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d Failed to stat file [%s], errno=[%d/%m]", kSrc,
		               __LINE__, file, err);
		return SLIB_FAIL(ERR_STAT_FAILED);
	}
	int fd = open(file, O_RDWR | O_CREAT | O_EXCL | O_TRUNC | O_SYNC | O_NOFOLLOW | O_CLOEXEC,
	              0600);
	if (fd < 0) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d Failed to open file [%s], errno=[%d/%m]", kSrc,
		               __LINE__, file, err);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	(void) close(fd);
	return 0;
}

/* 1 when file holds the header of section name, 0 when not, -1 when it
 * cannot be read. A section without keys is present all the same. */
int SectionExists(const char *file, const char *name)
{
	slib::StdioFile fp{slib::SLIBIFopenRegular(file)};
	if (!fp)
		return -1;
	slib::LineReader in(fp.get());
	int got;
	while ((got = in.Read()) > 0)
		if (SLIBFileMatchSection(in.Data(), static_cast<int>(in.Raw().size()), name) == 1)
			return 1;
	return got < 0 ? -1 : 0;
}

/* The keys of the old set's section into *hash; *replace when the section
 * is there (with keys or without). */
int ReadOldSection(const char *file, const char *szOldBkpset, PSLIBSZHASH *hash, bool *replace)
{
	int keys = SLIBFileGetSection(file, szOldBkpset, hash);
	if (keys < 0)
		return -1;
	int present = keys > 0 ? 1 : SectionExists(file, szOldBkpset);
	if (present < 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	*replace = present == 1;
	return 0;
}

/* The record's pairs set over the kept keys, refused when a key would
 * read back as another. */
int SetPairs(const char *file, const char *name, const std::vector<BkpKeyValue> &pairs,
             PSLIBSZHASH *hash)
{
	for (const auto &p : pairs)
		if (SLIBSzHashSetValue(hash, p.key, p.value.c_str()) < 0)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	int read_back = PairsReadBack(*hash);
	if (read_back < 0)
		return -1;
	if (read_back == 0) {
		slib::SLIBILog(LOG_ERR,
		               "%s:%d a key of section [%s] in [%s] would read back as another",
		               kSrc, __LINE__, name, file);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	return 0;
}

int ReplaceSection(const char *file, const char *szOldBkpset, const char *name, PSLIBSZHASH hash)
{
	if (ErrSLIBFileSetSection(file, szOldBkpset, name, hash, kBkpLineFormat) < 0) {
		slib::SLIBILog(LOG_ERR,
		               "%s:%d ErrSLIBFileSetSection() failed!! szFile=[%s], "
		               "old_section=[%s], new_section=[%s], errno=[0x%04X]",
		               kSrc, __LINE__, file, szOldBkpset, name, SLIBErrGet());
		return -1;
	}
	return 0;
}

int AddSection(const char *file, const char *name, PSLIBSZHASH hash)
{
	if (CreateIfMissing(file) < 0)
		return -1;
	int added = ErrSLIBFileAddSection(file, name, hash, kBkpLineFormat);
	if (added < 1) {
		/* A set of that name is there already: the file was left alone. */
		if (added == 0)
			SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		slib::SLIBILog(LOG_ERR,
		               "%s:%d ErrSLIBFileAddSection() failed!! szFile=[%s], section=[%s], "
		               "errno=[0x%04X]",
		               kSrc, __LINE__, file, name, SLIBErrGet());
		return -1;
	}
	return 0;
}

} // namespace

const char *BkpDestName(int code)
{
	return code >= 0 && code < static_cast<int>(std::size(kDestNames)) ? kDestNames[code] : "";
}

int BkpDestCode(const char *name)
{
	for (size_t i = 0; name && i < std::size(kDestNames); i++)
		if (std::strcmp(name, kDestNames[i]) == 0)
			return static_cast<int>(i);
	return -1;
}

int BkpSectionName(const char *line, char *buf, int cbBuf)
{
	if (QELOShareParseSectionName(line, buf, cbBuf) != 0)
		return -1;
	if (!*buf) {
		SLIBErrSet(ERR_BAD_RECORD, kSrc, __LINE__);
		return -1;
	}
	return 0;
}

char *BkpStrDup(const SLIBSZHASH *hash, const char *key)
{
	const char *value = hash ? SzSLIBSzHashGetValue(hash, key) : nullptr;
	return strdup(value ? value : "");
}

int BkpInt(const SLIBSZHASH *hash, const char *key, int absent)
{
	const char *value = hash ? SzSLIBSzHashGetValue(hash, key) : nullptr;
	return value ? std::atoi(value) : absent;
}

int BkpConfSetOne(const char *file, const char *szOldBkpset, const char *name,
                  const std::vector<BkpKeyValue> &pairs)
{
	if (!Writable(name, pairs))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	HashHolder hash{SLIBSzHashAlloc(1024)};
	if (!hash.p)
		return -1;
	/* Held from the read of the file to its rename or append, as by every
	 * writer of it: a writer that read the file before another's change
	 * would drop that change with the old file. */
	int fd = slib::SLIBIWriterLock(file);
	if (fd < 0) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s:%d Failed to lock [%s.lock], errno=[%d/%m]", kSrc,
		               __LINE__, file, err);
		return SLIB_FAIL(fd == -1 ? ERR_OPEN_FAILED : ERR_LOCK_FAILED);
	}
	slib::UniqueFd lock{fd};

	bool replace = false;
	if (szOldBkpset && *szOldBkpset &&
	    ReadOldSection(file, szOldBkpset, &hash.p, &replace) != 0)
		return -1;
	if (SetPairs(file, name, pairs, &hash.p) != 0)
		return -1;
	if (replace)
		return ReplaceSection(file, szOldBkpset, name, hash.p);
	return AddSection(file, name, hash.p);
}

} // namespace qelo
