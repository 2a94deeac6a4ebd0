/* The index of the kept settings and the copies it names. */
#include "keep_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <map>
#include <set>
#include <nettle/sha2.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include "qelo/backup.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "qeloi/writer_files.h"
#include "slib/file.h"
#include "toolkit/dir_sync.h"
#include "toolkit/line_reader.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "toolkit/replace.h"
#include "toolkit/single_file.h"
#include "toolkit/write_all.h"
#include "toolkit/shared_dir.h"
#include "toolkit/trust.h"
#include "updt/driver.h"
#include "updt/flash.h"
#include "updt/keep.h"
#include "updt/status.h"
#include "updt/step_files.h"

namespace updt::keep
{

std::string ContentPath(size_t n)
{
	return KeptDir() + "/" + std::to_string(n);
}

std::string IndexLine(const Entry &entry)
{
	if (!entry.existed)
		return "A\t" + entry.path + "\n";
	char head[64];
	(void) snprintf(head, sizeof(head), "F\t%o\t%u\t%u\t", static_cast<unsigned>(entry.mode),
	                static_cast<unsigned>(entry.uid), static_cast<unsigned>(entry.gid));
	return head + entry.path + "\n";
}

bool ParseIndexLine(const std::string &line, Entry *entry)
{
	if (line.starts_with("A\t") && line.size() > 3 && line[2] == '/') {
		*entry = Entry{.path = line.substr(2)};
		return true;
	}
	unsigned mode = 0, uid = 0, gid = 0;
	int used = 0;
	if (sscanf(line.c_str(), "F\t%o\t%u\t%u\t%n", &mode, &uid, &gid, &used) != 3 || used <= 0 ||
	    line.c_str()[used] != '/')
		return false;
	*entry = Entry{.existed = true,
	               .mode = static_cast<mode_t>(mode & 07777),
	               .uid = static_cast<uid_t>(uid),
	               .gid = static_cast<gid_t>(gid),
	               .path = line.substr(static_cast<size_t>(used))};
	return true;
}

int KeptKeyValue(const char *path, const char *key, char *value, int size)
{
	slib::StdioFile index{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (!index)
		return -1;
	slib::LineReader lines(index.get());
	size_t n = 0;
	for (std::string_view line; lines.Next(&line); n++) {
		Entry entry;
		if (ParseIndexLine(std::string(line), &entry) && entry.path == path)
			return entry.existed ? SLIBFileGetKeyValue(ContentPath(n).c_str(), key,
			                                           value, size, 0)
			                     : 0;
	}
	return lines.Failed() ? -1 : 0;
}

int CopyData(int from, int to)
{
	char buf[65536];
	for (;;) {
		ssize_t got = read(from, buf, sizeof(buf));
		if (got < 0 && errno == EINTR)
			continue;
		if (got <= 0)
			return got < 0 ? -1 : 0;
		if (slib::SLIBIWriteAll(to, buf, static_cast<size_t>(got)) != 0)
			return -1;
	}
}

std::string StatesPath()
{
	return KeptDir() + "/states";
}

std::string HomesPath()
{
	return KeptDir() + "/homes";
}

std::string DigestOf(int fd)
{
	struct sha256_ctx ctx;
	sha256_init(&ctx);
	unsigned char buf[65536];
	for (off_t at = 0;;) {
		const ssize_t got = pread(fd, buf, sizeof(buf), at);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0)
			return "";
		if (got == 0)
			break;
		sha256_update(&ctx, static_cast<size_t>(got), buf);
		at += got;
	}
	uint8_t digest[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(digest), digest);
	std::string hex;
	for (uint8_t byte : digest) {
		char two[3];
		(void) snprintf(two, sizeof(two), "%02x", byte);
		hex += two;
	}
	return hex;
}

} // namespace updt::keep
