/* md arrays of the emulated appliance: GET_ARRAY_INFO, BLKGETSIZE64 and the
 * appliance's sync-status request on a regular file named /dev/md<N>,
 * answered from the state file "md<N>" (see sim/README.md). Without that
 * file the kernel does not know the array (ENODEV). */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>

#include "sim.h"

namespace sim
{
namespace
{

constexpr unsigned long kSyncStatus = 0x800C0960UL;

/* The array number when fd is an emulated md device, else -1. */
int EmulatedMd(int fd)
{
	struct stat st;
	if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
		return -1;
	char link[64], target[256];
	std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n <= 0)
		return -1;
	target[n] = '\0';
	int md = -1;
	char tail = 0;
	if (std::sscanf(target, "/dev/md%d%c", &md, &tail) != 1 || md < 0)
		return -1;
	return md;
}

long long Number(const char *file, const char *key, long long def)
{
	std::string value;
	return StateGet(file, key, &value) ? std::strtoll(value.c_str(), nullptr, 0) : def;
}

bool Fail(int err, int *result)
{
	errno = err;
	*result = -1;
	return true;
}

void ArrayInfo(const char *file, int md, void *arg)
{
	mdu_array_info_t info{};
	info.major_version = 0;
	info.minor_version = 90;
	info.level = static_cast<int>(Number(file, "level", 1));
	info.size = static_cast<int>(Number(file, "size", 0));
	info.raid_disks = static_cast<int>(Number(file, "raid_disks", 0));
	info.nr_disks = info.raid_disks;
	info.active_disks = info.raid_disks;
	info.working_disks = info.raid_disks;
	info.md_minor = md;
	std::memcpy(arg, &info, sizeof(info));
}

/* The three words of "sync"; false when the key is absent or short. */
bool SyncWords(const char *file, uint32_t words[3])
{
	std::string value;
	if (!StateGet(file, "sync", &value))
		return false;
	const char *p = value.c_str();
	for (int i = 0; i < 3; i++) {
		char *end = nullptr;
		words[i] = static_cast<uint32_t>(std::strtoull(p, &end, 0));
		if (end == p)
			return false;
		p = end;
	}
	return true;
}

} // namespace

bool MdIoctl(int fd, unsigned long request, void *arg, int *result)
{
	const char *which = request == GET_ARRAY_INFO ? "info_errno"
	                    : request == BLKGETSIZE64 ? "size_errno"
	                    : request == kSyncStatus  ? "sync_errno"
	                                              : nullptr;
	if (!which)
		return false;
	int md = EmulatedMd(fd);
	if (md < 0)
		return false;
	std::string file = "md" + std::to_string(md);
	if (access(StatePath(file.c_str()).c_str(), F_OK) != 0)
		return Fail(ENODEV, result);
	if (int err = StateErrno(file.c_str(), which))
		return Fail(err, result);

	if (request == GET_ARRAY_INFO) {
		ArrayInfo(file.c_str(), md, arg);
	} else if (request == BLKGETSIZE64) {
		uint64_t size = static_cast<uint64_t>(Number(file.c_str(), "dev_size", 0));
		std::memcpy(arg, &size, sizeof(size));
	} else {
		/* A stock md driver refuses the request; the appliance's answers it. */
		uint32_t words[3];
		if (!SyncWords(file.c_str(), words))
			return Fail(ENOTTY, result);
		std::memcpy(arg, words, sizeof(words));
	}
	*result = 0;
	return true;
}

} // namespace sim
