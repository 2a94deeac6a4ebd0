/* Taking named lock files, all or nothing, with retries until a timeout. */
#include "slib/lock.h"

#include <cstdio>
#include <fcntl.h>
#include <utility>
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

/* Readers hold a family shared back to back, so an exclusive request that
 * only polls may never find it free. A waiting writer therefore holds the
 * family's gate "<name>.waiting" exclusive from its second attempt to its
 * last, and a reader takes a family only while no writer holds its gate:
 * the readers in place finish, and the writer comes next, also where
 * threads of one process hold the family in turns. A thread that already
 * holds a family passes the gates, as it may be what a writer waits for.
 * A writer that finds its families free at once touches no gate: a gate
 * file is made only where a writer had to wait. */
class Gates
{
public:
	/* Takes the gate of row i for a writer, when no other writer holds
	 * it; a writer that finds it taken waits all the same. */
	void Take(int dirfd, int i)
	{
		if (fd_[i])
			return;
		slib::UniqueFd fd{Open(dirfd, i, O_CREAT)};
		if (fd && flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
			fd_[i] = std::move(fd);
	}
	/* Whether a writer waits at the gate of row i. */
	static bool Closed(int dirfd, int i)
	{
		slib::UniqueFd fd{Open(dirfd, i, 0)};
		return fd && flock(fd.get(), LOCK_SH | LOCK_NB) != 0;
	}

private:
	static int Open(int dirfd, int i, int create)
	{
		char name[64];
		std::snprintf(name, sizeof name, "%s.waiting", slib::g_lock_table[i].name);
		return slib::SLIBILockFileOpen(dirfd, name, O_RDONLY | create);
	}

	slib::UniqueFd fd_[slib::kLockRowCount];
};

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

/* gates: where a waiting writer's gates are held; NULL for a first
 * attempt, which takes none. */
Attempt TryOnce(int dirfd, int request, Gates *gates)
{
	const int op = request & slib::kLockOpMask;
	const bool gated = op == slib::kLockShared && slib::g_thread_holds == 0;
	int opened = 0;
	int counted = 0;

	for (int i = 0; i < slib::kLockRowCount; i++) {
		slib::LockRow &row = slib::g_lock_table[i];
		if (!(request & row.mask))
			continue;
		if (row.fd >= 0) {
			/* Trading a shared hold for an exclusive one would leave a
			 * window in which another process could take the family. */
			if (row.op == slib::kLockShared && op == slib::kLockExclusive) {
				Undo(opened, counted);
				return Attempt::kUpgrade;
			}
			if (gated && row.op == slib::kLockShared && Gates::Closed(dirfd, i)) {
				Undo(opened, counted);
				return Attempt::kBusy;
			}
			row.holds++;
			counted |= row.mask;
			continue;
		}
		if (op == slib::kLockExclusive) {
			if (gates)
				gates->Take(dirfd, i);
		} else if (gated && Gates::Closed(dirfd, i)) {
			Undo(opened, counted);
			return Attempt::kBusy;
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
	Gates gates; /* a writer's, given back when the call ends */
	for (long long tick = 0; tick <= last; tick += 5) {
		Attempt attempt;
		{
			const std::lock_guard<std::mutex> guard(slib::g_lock_table_mutex);
			attempt = TryOnce(dir.get(), request, tick == 0 ? nullptr : &gates);
		}
		switch (attempt) {
		case Attempt::kObtained:
			for (const slib::LockRow &row : slib::g_lock_table)
				slib::g_thread_holds += (request & row.mask) != 0;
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
