/* Fuzz target: the walk over the deny file of blocked addresses.
 *
 * Input: the address to leave out (4 bytes, network order), the lifetime in
 * days (16-bit), then the deny file's content (any bytes, torn records
 * included). The walk copies the live records of every other address into
 * a second file; besides crashes and sanitizer reports it checks that the
 * copy holds whole records only, each live and of another address, no more
 * than the file held, and that the walk's "not found" answer agrees with a
 * plain scan. The copy is a memory file; the deny file is a regular file
 * in a private folder, since the walk opens no link (/proc/self/fd is one). */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk/autoblock/autoblock_internal.h"

namespace
{

void Check(bool ok, const char *what)
{
	if (!ok) {
		std::fprintf(stderr, "autoblock_walk_fuzz: %s\n", what);
		std::abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 6)
		return 0;
	uint32_t addr;
	std::memcpy(&addr, data, 4);
	int days = data[4] | data[5] << 8;
	data += 6;
	size -= 6;
	const int64_t now = 1700000000, life = qelo::AutoBlockILife(days);

	static char dir[] = "/tmp/autoblock_walk_fuzz.XXXXXX";
	static const std::string path = [] {
		Check(mkdtemp(dir) != nullptr, "mkdtemp");
		std::atexit([] { (void) rmdir(dir); });
		return std::string(dir) + "/deny";
	}();
	int in = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
	int out = memfd_create("copy", 0);
	Check(in >= 0 && out >= 0, "open");
	Check(write(in, data, size) == static_cast<ssize_t>(size), "write");
	AUTOBLOCKMMAPPARAM p = {PROT_READ,
	                        MAP_SHARED,
	                        AUTOBLOCK_MODE_COPY_UNLESS_IP,
	                        LOCK_EX | LOCK_NB,
	                        O_RDONLY,
	                        static_cast<int32_t>(size > 0 ? size : 1),
	                        0,
	                        now,
	                        life,
	                        path.c_str(),
	                        nullptr};
	int r = AutoBlockIMmapProcess(&p, out, &addr);

	bool seen = false;
	size_t live = 0;
	for (size_t off = 0; off + AUTOBLOCK_RECORD_SIZE <= size; off += AUTOBLOCK_RECORD_SIZE) {
		if (!qelo::AutoBlockIIsLive(data + off, now, life))
			continue;
		if (qelo::AutoBlockIAddr(data + off) == addr)
			seen = true;
		else
			live++;
	}
	struct stat st;
	Check(fstat(out, &st) == 0, "fstat");
	if (size < AUTOBLOCK_RECORD_SIZE) {
		Check(r == 1 && st.st_size == 0, "a file without a whole record");
	} else {
		Check(r == (seen ? 0 : 1), "the walk's answer differs from a plain scan");
		Check(st.st_size == off_t(live * AUTOBLOCK_RECORD_SIZE), "the copy's size");
		auto *copy = static_cast<unsigned char *>(std::malloc(live * 8 + 1));
		Check(pread(out, copy, live * 8, 0) == ssize_t(live * 8), "read the copy");
		for (size_t i = 0; i < live; i++) {
			Check(qelo::AutoBlockIIsLive(copy + 8 * i, now, life),
			      "a dead record copied");
			Check(qelo::AutoBlockIAddr(copy + 8 * i) != addr, "the address copied");
		}
		std::free(copy);
	}
	close(in);
	(void) unlink(path.c_str());
	close(out);
	return 0;
}
