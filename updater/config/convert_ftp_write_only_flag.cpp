/* The share option "ftp write only" becomes the three "ftp disable" options. */
#include "updt/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/file.h>
#include <syslog.h>
#include <unistd.h>

#include "slib/err.h"
#include "slib/lock.h"
#include "toolkit/line_reader.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "qelo/share.h"

namespace
{

constexpr char kDisable[] = "\tftp disable list=yes\n"
                            "\tftp disable modify=yes\n"
                            "\tftp disable download=yes\n";

/* Copies in to out with the option replaced; false on a read or write error. */
bool Rewrite(FILE *in, slib::FileReplace &out)
{
	slib::LineReader reader(in);
	bool ok = true;
	int got = 0;
	while (ok && (got = reader.Read()) > 0) {
		const char *line = reader.Data();
		if (!strstr(line, "ftp write only"))
			ok = out.Write(reader.Raw()) == 0;
		else if (strstr(line, "yes"))
			ok = out.Write({kDisable, sizeof(kDisable) - 1}) == 0;
	}
	return ok && got == 0;
}

/* The share settings' lock, held exclusively for the whole rewrite: the
 * share store's dump writes the same fixed sibling under it, and two
 * writers of one fixed sibling would take each other's. */
class SmbLock
{
public:
	bool Take() { return held_ = ErrSLIBFileLock(lock_smb | LOCK_EX | LOCK_NB, 5) == 0; }
	~SmbLock()
	{
		if (held_)
			(void) ErrSLIBFileUnlock(lock_smb);
	}

private:
	bool held_ = false;
};

int Convert()
{
	FILE *in = slib::SLIBIFopenRegular(QELO_SHARE_CONF);
	if (!in) {
		syslog(LOG_ERR, "%s (%d) Failed to open %s (%s)", __FILE_NAME__, __LINE__,
		       QELO_SHARE_CONF, strerror(errno));
		return -1;
	}
	slib::FileReplace out;
	if (out.Begin(QELO_SHARE_CONF, QELO_SHARE_CONF_TMP) != 0 || !out.Stream()) {
		syslog(LOG_ERR, "%s (%d) Failed to open %s (%s)", __FILE_NAME__, __LINE__,
		       QELO_SHARE_CONF_TMP, strerror(errno));
		(void) fclose(in);
		return -1;
	}
	/* The settings file has always been written anew by this step. */
	out.SetNewFile();
	bool ok = Rewrite(in, out);
	int err = errno;
	(void) fclose(in);
	/* Only a whole copy, on disk before it is renamed, replaces the shares'
	 * settings: a power cut right after must not leave them empty. */
	if (ok && out.Commit() == 0)
		return 0;
	if (ok)
		err = errno;
	syslog(LOG_ERR, "%s (%d) Failed to rewrite %s (%s)", __FILE_NAME__, __LINE__,
	       QELO_SHARE_CONF, strerror(err));
	return -1;
}

} // namespace

int ConvertFTPWriteOnlyFlag(void) noexcept
{
	SmbLock lock;
	if (!lock.Take()) {
		syslog(LOG_ERR, "%s (%d) Failed to lock %s, qeloerr=0x%04X", __FILE_NAME__,
		       __LINE__, QELO_SHARE_CONF, SLIBErrGet());
		return -1;
	}
	return Convert();
}
