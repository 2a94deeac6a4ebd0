/* Taking named lock files, all or nothing, with retries until a timeout. */
#include "slib/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "lock_internal.h"

namespace
{

constexpr char kSrc[] = "file_lock";
constexpr useconds_t kRetryPause = 50000;

enum class Attempt { kObtained, kBusy, kUpgrade };

/* Gives back exactly what one attempt took: rows it opened are unlocked and
 * closed, rows held before return to their former count. */
void Undo(int opened, int counted)
{
	for (slib::LockRow &row : slib::g_lock_table) {
		if (opened & row.mask)
			(void) slib::SLIBILockRowRelease(row);
		else if (counted & row.mask)
			row.holds--;
	}
}

Attempt TryOnce(int dirfd, int request)
{
	const int op = request & slib::kLockOpMask;
	int opened = 0;
	int counted = 0;

	for (slib::LockRow &row : slib::g_lock_table) {
		if (!(request & row.mask))
			continue;
		if (row.fd >= 0) {
			/* Trading a shared hold for an exclusive one would leave a
			 * window in which another process could take the family. */
			if (row.op == slib::kLockShared && op == slib::kLockExclusive) {
				Undo(opened, counted);
				return Attempt::kUpgrade;
			}
			row.holds++;
			counted |= row.mask;
			continue;
		}
		int fd = openat(dirfd, row.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
		if (fd < 0) {
			Undo(opened, counted);
			return Attempt::kBusy;
		}
		row.fd = fd;
		row.holds = 1;
		opened |= row.mask;
		if (flock(fd, op) != 0) {
			Undo(opened, counted);
			return Attempt::kBusy;
		}
		row.op = op;
	}
	return Attempt::kObtained;
}

} // namespace

int ErrSLIBFileLock(int request, int timeout) noexcept
{
	/* A blocking flock would wait inside one attempt and never time out. */
	const int op = request & slib::kLockOpMask;
	if (op != slib::kLockShared && op != slib::kLockExclusive)
		return SLIB_FAIL(ERR_BAD_PARAMETER);

	slib::UniqueFd dir{slib::SLIBILockDirOpen()};
	if (!dir)
		return -1;

	/* Ticks of 10 ms, 5 per pause: 20 x timeout + 1 attempts, none when the
	 * timeout is negative. */
	const long long last = static_cast<long long>(timeout) * 100;
	for (long long tick = 0; tick <= last; tick += 5) {
		Attempt attempt;
		{
			const std::lock_guard<std::mutex> guard(slib::g_lock_table_mutex);
			attempt = TryOnce(dir.get(), request);
		}
		switch (attempt) {
		case Attempt::kObtained:
			return 0;
		case Attempt::kUpgrade:
			return SLIB_FAIL(ERR_LOCK_FAILED);
		case Attempt::kBusy:
			break;
		}
		if (tick + 5 <= last)
			(void) usleep(kRetryPause);
	}
	return SLIB_FAIL(ERR_LOCK_FAILED);
}
