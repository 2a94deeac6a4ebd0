/* md arrays of the emulated appliance: GET_ARRAY_INFO, BLKGETSIZE64 and the
 * appliance's sync-status request on a regular file named /dev/md<N>,
 * answered from the state file "md<N>" (see sim/README.md). Without that file
 * the kernel does not know the array (ENODEV). */
#include <cerrno>
#include <climits>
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

#include "md_state.h"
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

bool Fail(int err, int *result)
{
	errno = err;
	*result = -1;
	return true;
}

} // namespace

bool MdIoctl(int fd, unsigned long request, void *arg, int *result)
{
	if (request != GET_ARRAY_INFO && request != BLKGETSIZE64 && request != kSyncStatus)
		return false;
	int md = EmulatedMd(fd);
	if (md < 0)
		return false;
	MdState state;
	if (!LoadMdState(md, &state))
		return Fail(ENODEV, result);
	const char *which = request == GET_ARRAY_INFO ? "info"
	                    : request == BLKGETSIZE64 ? "size"
	                                              : "sync";
	if (int err = state.FailErrno(which))
		return Fail(err, result);

	if (request == GET_ARRAY_INFO) {
		mdu_array_info_t info{};
		info.major_version = 0;
		info.minor_version = 90;
		info.level = static_cast<int>(state.Number("level", 1));
		info.size = static_cast<int>(state.Number("size", 0));
		info.raid_disks = static_cast<int>(state.Number("raid_disks", 0));
		info.nr_disks = static_cast<int>(state.Number("nr_disks", info.raid_disks));
		info.active_disks = static_cast<int>(state.Number("active_disks", info.raid_disks));
		info.working_disks = info.active_disks;
		info.md_minor = md;
		std::memcpy(arg, &info, sizeof(info));
	} else if (request == BLKGETSIZE64) {
		uint64_t size = static_cast<uint64_t>(state.Number("dev_size", 0));
		std::memcpy(arg, &size, sizeof(size));
	} else {
		/* A stock md driver refuses the request; the appliance's answers it. */
		uint32_t words[3];
		if (!state.Words("sync", words, 3))
			return Fail(ENOTTY, result);
		std::memcpy(arg, words, sizeof(words));
	}
	*result = 0;
	return true;
}

} // namespace sim
