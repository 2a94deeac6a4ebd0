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

#include <cerrno>
#include <cstdint>
#include <dlfcn.h>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct erase_info_user; /* <mtd/mtd-user.h> */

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

/* The definition of a C library entry found past this library. */
template <typename Fn>
Fn Next(const char *name)
{
	return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

/* Fails a replaced C library entry with err: -1 with errno set. */
inline int Fail(int err)
{
	errno = err;
	return -1;
}

/* "/dev/mtdN" -> N; -1 for any other path. */
int DeviceOfPath(const char *path);
std::string DevicePath(int num);
/* The device a path names when the flash is emulated, else -1. */
int EmulatedDevice(const char *path);
/* A partition that exists now: in the state and not removed by a format. */
bool Present(const Flash &flash, int dev);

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

/* One opening of a device, shared by its dups. */
struct Session {
	int refs;
	int dev;
	const char *mode;
	uint64_t read, wrote;
	bool differ; /* the fault plan makes this reading differ */
};

/* The opening behind a descriptor, or nullptr when it is no device. A
 * descriptor that this process did not open (inherited across exec) is
 * recognised by its path. */
Session *SessionOf(int fd);
/* The emulated device behind a descriptor, or -1 (as SessionOf). */
int DeviceOfFd(int fd);
/* A descriptor just opened, on device dev or (AttachPlain) on any other
 * path, the progress file or not; what fd referred to before is forgotten. */
void Attach(int fd, int dev, const char *mode, bool differ);
void AttachPlain(int fd, bool progress);
/* Whether fd was opened here on the progress file. */
bool IsProgress(int fd);

/* Partition files. */
int ResizeFile(int num, uint64_t size); /* grows with 0xFF or cuts; 0 or errno */
int FillFile(int fd, uint64_t off, uint64_t len, unsigned char byte); /* 0 or errno */

const char *ErrnoName(int err);

/* One flash request on an emulated device, the state loaded under the state
 * lock. Run answers 0 or an errno, and the argument text for the journal in
 * *args. The standard MTD requests, the FIS-directory driver's and the
 * whole-flash ones are defined in files of their own. */
class Request
{
public:
	Request(int dev, unsigned long request, void *arg) : dev_(dev), request_(request), arg_(arg)
	{
	}
	int Run(std::string *args);

private:
	int GetInfo();
	int Erase(Device &d, const erase_info_user &e);
	int LockRange(Device &d, const erase_info_user &e, bool lock);
	int ModifyPartSize(Device &d);
	int ModifyFisEntry();
	int MSysFormat();
	int MSysPartition();
	int MSysGetPartInfo();

	int dev_;
	unsigned long request_;
	void *arg_;
	Flash flash_;
	std::string args_;
};

/* Little-endian 32-bit words of the driver's records. */
uint32_t Word(const unsigned char *p);
void PutWord(unsigned char *p, uint32_t v);

} // namespace sim::mtd

#endif
