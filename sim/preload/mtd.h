/* The emulated flash of the appliance, shared by the files of the MTD family.
 *
 * Each emulated partition is a regular file "/dev/mtdN" in the sandbox that
 * holds the partition's bytes. Where the partitions lie in the flash's
 * address space, the erase size, the locked ranges and the whole-flash
 * state are kept in the state file "flash" (format in sim/README.md), read
 * afresh on every request: the updater and the dd it starts both change it.
 * The fault plan ("flash.faults") and the journal ("flash.journal") sit
 * beside it. Without a state file the family is inactive and every call
 * goes on to the C library unchanged. */
#ifndef SIM_PRELOAD_MTD_H
#define SIM_PRELOAD_MTD_H

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sim::mtd
{

struct Device {
	int num = -1;
	uint64_t start = 0; /* address in the flash's address space */
	uint64_t size = 0;
};

/* A flash range in absolute addresses, [start, start + len). */
struct Range {
	uint64_t start = 0;
	uint64_t len = 0;
	uint64_t end() const { return start + len; }
	bool Overlaps(const Range &o) const { return start < o.end() && o.start < end(); }
};

struct Flash {
	uint64_t erasesize = 0x10000;
	bool whole = false;     /* whole-flash device: the MSYS requests on mtd0 */
	uint64_t blocks = 967;  /* whole-flash capacity in erase blocks */
	bool formatted = false; /* whole-flash: formatted, partitions not cut yet */
	std::vector<Device> devices;
	std::vector<Range> locks;

	Device *Find(int num);
	bool Locked(const Range &r) const;
	void Lock(Range r);
	void Unlock(Range r);
};

/* Real C library entries, found past this library. */
struct Libc {
	int (*open)(const char *, int, ...);
	int (*openat)(int, const char *, int, ...);
	int (*close)(int);
	ssize_t (*read)(int, void *, size_t);
	ssize_t (*write)(int, const void *, size_t);
	ssize_t (*pread)(int, void *, size_t, off_t);
	ssize_t (*pwrite)(int, const void *, size_t, off_t);
	int (*dup)(int);
	int (*dup2)(int, int);
	int (*dup3)(int, int, int);
	int (*fcntl)(int, int, ...);
	int (*ftruncate)(int, off_t);
	int (*truncate)(const char *, off_t);
};
const Libc &Real();

/* "/dev/mtdN" -> N; -1 for any other path. */
int DeviceOfPath(const char *path);
std::string DevicePath(int num);

/* Exclusive hold on the state for a read-modify-write, across processes. */
class StateLock
{
public:
	StateLock();
	~StateLock();
	StateLock(const StateLock &) = delete;
	StateLock &operator=(const StateLock &) = delete;

private:
	int fd_;
};

/* The state file; false when there is none (the family is inactive) or it
 * cannot be parsed (reported on standard error). */
bool LoadFlash(Flash *flash);
bool SaveFlash(const Flash &flash);
/* The layout at the start of the run: "flash.start", written from the
 * current layout the first time it is asked for. */
std::vector<Device> StartLayout();

/* State files of the family, read and replaced whole. ReadState is false
 * when the file does not exist; WriteState replaces it through a
 * temporary sibling. */
bool ReadState(const char *name, std::string *out);
bool WriteState(const char *name, const std::string &text);
/* Calls fn with the blank-separated words of each line of text that has
 * any ('#' starts a comment). */
using LineFn = std::function<void(const std::vector<std::string> &)>;
void ForEachLine(const std::string &text, const LineFn &fn);
/* A decimal, octal or hexadecimal number filling all of s. */
bool Number(const std::string &s, uint64_t *out);
/* "mtdN" -> N, else -1. */
int DeviceOfName(const std::string &s);

/* One journal line, prefixed with the pid and the program's name. */
void Journal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
/* Journals every range of [abs, abs+len) that belonged at the start of the
 * run to a partition other than num ("cross" lines). */
void JournalCrossings(int num, const char *what, Range r);

/* The fault plan: what it makes of one call of request ("MEMERASE", ...,
 * "open", "write", "readback" for an opening for reading) on device num.
 * Each call counts one call of the pair, when the plan names the pair. */
struct Planned {
	int err = 0;         /* the call fails with this errno */
	long cap = -1;       /* a write stores at most this many bytes */
	bool differ = false; /* the data read through this opening differs */
};
Planned PlanCall(int num, const char *request);

/* The emulated device behind a descriptor, or -1. A descriptor that this
 * process did not open (inherited across exec) is recognised by its path. */
int DeviceOfFd(int fd);

/* Partition files. */
int ResizeFile(int num, uint64_t size); /* grows with 0xFF or cuts; 0 or errno */
int FillFile(int fd, uint64_t off, uint64_t len, unsigned char byte); /* 0 or errno */

const char *ErrnoName(int err);

} // namespace sim::mtd

#endif
