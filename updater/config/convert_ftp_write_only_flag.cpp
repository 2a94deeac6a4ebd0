/* The share option "ftp write only" becomes the three "ftp disable" options. */
#include "updt/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#include <unistd.h>

namespace
{

constexpr char kSmbConf[] = "/usr/qelo/etc/smb.conf";
constexpr char kSmbConfTmp[] = "/usr/qelo/etc/smb.conf.tmp";
constexpr char kDisable[] = "\tftp disable list=yes\n"
                            "\tftp disable modify=yes\n"
                            "\tftp disable download=yes\n";

bool Put(FILE *out, const char *text, size_t len)
{
	return len == 0 || fwrite(text, 1, len, out) == len;
}

/* Copies in to out with the option replaced; false on a read or write error. */
bool Rewrite(FILE *in, FILE *out)
{
	char *line = nullptr;
	size_t cap = 0;
	ssize_t len;
	bool ok = true;
	while (ok && (len = getline(&line, &cap, in)) != -1) {
		if (!strstr(line, "ftp write only"))
			ok = Put(out, line, static_cast<size_t>(len));
		else if (strstr(line, "yes"))
			ok = Put(out, kDisable, sizeof(kDisable) - 1);
	}
	free(line);
	/* getline's -1 is also a read error: only the end of the file is done. */
	return ok && !ferror(in);
}

} // namespace

int ConvertFTPWriteOnlyFlag(void) noexcept
{
	FILE *in = fopen(kSmbConf, "r");
	if (!in) {
		syslog(LOG_ERR, "%s (%d) Failed to open %s (%s)", __FILE_NAME__, __LINE__, kSmbConf,
		       strerror(errno));
		return -1;
	}
	FILE *out = fopen(kSmbConfTmp, "w");
	if (!out) {
		syslog(LOG_ERR, "%s (%d) Failed to open %s (%s)", __FILE_NAME__, __LINE__,
		       kSmbConfTmp, strerror(errno));
		(void) fclose(in);
		return -1;
	}
	bool ok = Rewrite(in, out);
	int err = errno;
	(void) fclose(in);
	/* The close writes what is still buffered: a full disk shows here. */
	if (fclose(out) != 0 && ok) {
		ok = false;
		err = errno;
	}
	/* Only a whole copy replaces the shares' settings. */
	if (ok && rename(kSmbConfTmp, kSmbConf) == 0)
		return 0;
	if (ok)
		err = errno;
	syslog(LOG_ERR, "%s (%d) Failed to rewrite %s (%s)", __FILE_NAME__, __LINE__, kSmbConf,
	       strerror(err));
	(void) unlink(kSmbConfTmp);
	return -1;
}
