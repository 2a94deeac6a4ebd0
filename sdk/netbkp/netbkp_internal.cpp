/* The rsync service's secrets file: one line per account, written never readable by others. */
#include "netbkp_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "slibi/replace_err.h"
#include "internal/log.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "qelo/netbkp.h"
#include "toolkit/line_reader.h"
#include "slib/file.h"
#include "toolkit/single_file.h"
#include "toolkit/new_file.h"
#include "toolkit/write_all.h"

namespace qelo
{

namespace
{

constexpr char kSrc[] = "netbkp_internal";
/* The source the log lines have always named, which readers of the log
 * look for; failures record this file. */
constexpr char kLogSrc[] = "netbkp_set_server_passwd";
constexpr char kSecretsFunc[] = "NetBackupSetRsyncdSecrets";
constexpr size_t kSecretLineMax = 3089;

/* A new secrets file is never readable by others, not even for a moment:
 * created exclusively 0600, given its owner and mode, then written. */
int CreateSecrets(const std::string &line)
{
	std::string text = line + "\n";
	bool opened = false;
	if (slib::SLIBIWriteNewFile(kRsyncdSecrets, [&](int fd) {
		    opened = true;
		    return fchown(fd, 0, kSecretsGid) == 0 && fchmod(fd, kSecretsMode) == 0
		                   ? slib::SLIBIWriteAll(fd, text)
		                   : -1;
	    }) == 0)
		return 0;
	int err = errno;
	if (!opened) {
		slib::SLIBILog(LOG_ERR,
		               "%s %s(%d): QELOFOpen(%s, \"w\") failed! error_code[%d]=[%m]",
		               kLogSrc, kSecretsFunc, __LINE__, kRsyncdSecrets, err);
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		return -1;
	}
	slib::SLIBILog(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%m]", kLogSrc,
	               kSecretsFunc, __LINE__, kRsyncdSecrets, err);
	SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
	return -1;
}

/* 1 when the account line text (NUL-terminated) belongs to the old name,
 * 2 when to the new name only, 0 when to neither, -1 on failure. */
int LineOf(std::string_view text, const std::string &old_key, const std::string &new_key)
{
	int old_line = SLIBFileLineMatch(text.data(), old_key.c_str(), kSecretMatch);
	if (old_line != 0)
		return old_line;
	int new_line = SLIBFileLineMatch(text.data(), new_key.c_str(), kSecretMatch);
	return new_line == 1 ? 2 : new_line;
}

/* Writes the account's one line in place of the old name's first line, or
 * appends it, and leaves out every other line of the new name, and of the
 * old name unless keep_old: a rename onto a listed account leaves one
 * secret, as it leaves one name. One rewrite, whose new file gets its owner
 * and mode on its own descriptor before it replaces the old one: never by
 * name, so a link planted at the name passes nothing on to its target, and
 * never after a failed write. */
int ReplaceOrAddSecret(const char *old_name, const char *new_name, const std::string &line,
                       bool keep_old)
{
	std::string old_key = std::string(old_name) + ':', new_key = std::string(new_name) + ':';
	slib::UniqueFd fd{slib::SLIBIOpenSingle(kRsyncdSecrets)};
	slib::StdioFile in{fd ? fdopen(fd.get(), "r") : nullptr};
	if (!in) {
		int err = errno;
		slib::SLIBILog(LOG_ERR, "%s %s(%d): can not read %s. error_code[%d]=[%m]", kLogSrc,
		               kSecretsFunc, __LINE__, kRsyncdSecrets, err);
		return SLIB_FAIL(ERR_OPEN_FAILED);
	}
	(void) fd.release();
	slib::FileReplace out;
	bool ok = out.Begin(kRsyncdSecrets) == 0;
	out.SetOwner(0, kSecretsGid);
	out.SetMode(kSecretsMode);
	slib::LineReader reader(in.get());
	std::string_view text;
	bool placed = false;
	int of = 0;
	while (ok && reader.Next(&text) && (of = LineOf(text, old_key, new_key)) >= 0) {
		if (of == 0)
			ok = out.Write(text) == 0 && out.Write("\n") == 0;
		else if (of == 1 && !placed)
			placed = ok = out.Write(line) == 0 && out.Write("\n") == 0;
		if (ok && of == 1 && keep_old)
			ok = out.Write(text) == 0 && out.Write("\n") == 0;
	}
	if (ok && (reader.Failed() || of < 0)) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): can not read %s. error_code[%d]=[%m]", kLogSrc,
		               kSecretsFunc, __LINE__, kRsyncdSecrets, errno);
		return SLIB_FAIL(of < 0 ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
	}
	if (ok && !placed)
		ok = out.Write(line) == 0 && out.Write("\n") == 0;
	if (!ok || out.Commit() != 0) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d):can not set %s's password", kLogSrc,
		               kSecretsFunc, __LINE__, old_name);
		return SLIB_FAIL(slib::SLIBIReplaceErr(out));
	}
	return 0;
}

/* Lines of the secrets file that begin with key (kSecretMatch); -1 when the
 * file cannot be read. */
int CountSecretLines(const std::string &key)
{
	slib::StdioFile fp(slib::SLIBIFopenRegular(kRsyncdSecrets));
	if (!fp)
		return -1;
	slib::LineReader reader(fp.get());
	std::string_view line;
	int count = 0;
	while (reader.Next(&line))
		count += SLIBFileLineMatch(line.data(), key.c_str(), kSecretMatch) == 1;
	return reader.Failed() ? -1 : count;
}

} // namespace

std::string NetBkpSecretKey(std::string_view name)
{
	/* Whole: a key cut short would lose its ':' and stand for every
	 * longer name that begins with it. */
	return std::string(name) + ':';
}

int NetBkpDropSecretLines(const std::string &key, int keep)
{
	int count = CountSecretLines(key);
	if (count < 0) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): can not read %s. error_code[%d]=[%m]", kLogSrc,
		               kSecretsFunc, __LINE__, kRsyncdSecrets, errno);
		return SLIB_FAIL(ERR_READ_FAILED);
	}
	/* From the end, so that the first lines are the ones kept. */
	for (; count > keep; count--) {
		if (SLIBFileSetLine(kRsyncdSecrets, key.c_str(), nullptr,
		                    kSecretMatch | OP_FIND_LAST) < 1) {
			slib::SLIBILog(LOG_ERR, "%s %s(%d):can not set %s's password", kLogSrc,
			               kSecretsFunc, __LINE__, key.c_str());
			return -1;
		}
	}
	return 0;
}

int NetBackupSetRsyncdSecrets(const char *szOldName, const char *szNewName, const char *szSecret,
                              bool keep_old)
{
	if (!szSecret || !szNewName) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d) : bad argument", kLogSrc, kSecretsFunc,
		               __LINE__);
		return -1;
	}
	std::string line = std::string(szNewName) + ':' + szSecret;
	if (line.size() > kSecretLineMax) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d):can not set %s's password", kLogSrc,
		               kSecretsFunc, __LINE__, szNewName);
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	}
	struct stat st;
	if (stat(kRsyncdSecrets, &st) != 0) {
		int err = errno;
		if (err == ENOENT)
			return CreateSecrets(line);
		slib::SLIBILog(LOG_ERR, "%s %s(%d): stat(%s) failed! error_code[%d]=[%m]", kLogSrc,
		               kSecretsFunc, __LINE__, kRsyncdSecrets, err);
		return SLIB_FAIL(ERR_SYSTEM);
	}
	const char *old_name = szOldName && *szOldName ? szOldName : szNewName;
	return ReplaceOrAddSecret(old_name, szNewName, line,
	                          keep_old && std::strcmp(old_name, szNewName) != 0);
}

} // namespace qelo
