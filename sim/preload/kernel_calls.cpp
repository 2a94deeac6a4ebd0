/* The appliance kernel's own system calls and its uptime.
 *
 * syscall answers the flash driver's calls 401 (whole-flash query) and 405
 * (driver buffer) from kernel.conf in the state directory and journals
 * each of them in kernel.journal; every other call goes to the C library.
 * sysinfo reports the real figures with the uptime of kernel.conf, and
 * time() the clock of kernel.conf when it fixes one. */
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <sys/sysinfo.h>
#include <ctime>
#include <unistd.h>

#include "qelo/flashdrv.h"
#include "sim.h"

namespace
{

constexpr char kConf[] = "kernel.conf";
constexpr char kJournal[] = "kernel.journal";

/* Fails the call with err, or succeeds; journals "<what> -> <result>". */
long Answer(const std::string &what, int err, const std::string &detail = "")
{
	if (err != 0) {
		sim::JournalAppend(kJournal, what + " -> -1 errno=" + std::to_string(err));
		errno = err;
		return -1;
	}
	sim::JournalAppend(kJournal, what + " -> 0" + (detail.empty() ? "" : " " + detail));
	return 0;
}

long MsysQuery(long arg)
{
	int err = sim::StateErrno(kConf, "msys_query_errno");
	if (err != 0)
		return Answer("401", err);
	std::string v;
	uint32_t word = sim::StateGet(kConf, "whole_flash", &v) && v == "1" ? 1 : 0;
	if (arg == 0)
		return Answer("401", EFAULT);
	std::memcpy(reinterpret_cast<void *>(arg), &word, sizeof(word));
	return Answer("401", 0, "word=" + std::to_string(word));
}

long DriverBuffer(long arg)
{
	int err =
	        sim::StateErrno(kConf, arg == 1 ? "buffer_reserve_errno" : "buffer_release_errno");
	return Answer("405 " + std::to_string(arg), err);
}

} // namespace

extern "C" long syscall(long number, ...) noexcept
{
	va_list ap;
	va_start(ap, number);
	long a[6];
	for (long &x : a)
		x = va_arg(ap, long);
	va_end(ap);

	if (number == SYS_MTD_MSYS_QUERY)
		return MsysQuery(a[0]);
	if (number == SYS_MTD_DRIVER_BUFFER)
		return DriverBuffer(a[0]);

	using SyscallFn = long (*)(long, ...);
	static auto real = reinterpret_cast<SyscallFn>(dlsym(RTLD_NEXT, "syscall"));
	return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

extern "C" int sysinfo(struct sysinfo *info) noexcept
{
	int err = sim::StateErrno(kConf, "sysinfo_errno");
	if (err != 0)
		return static_cast<int>(Answer("sysinfo", err));

	using SysinfoFn = int (*)(struct sysinfo *);
	static auto real = reinterpret_cast<SysinfoFn>(dlsym(RTLD_NEXT, "sysinfo"));
	if (real(info) != 0)
		return -1;
	std::string v;
	if (sim::StateGet(kConf, "uptime", &v))
		info->uptime = std::strtol(v.c_str(), nullptr, 10);
	return static_cast<int>(Answer("sysinfo", 0, "uptime=" + std::to_string(info->uptime)));
}

/* The clock: "clock" of kernel.conf fixes the seconds time() answers, so
 * that day counts and time stamps written by the system are known. */
extern "C" time_t time(time_t *out) noexcept
{
	std::string v;
	time_t now;
	if (sim::StateGet(kConf, "clock", &v)) {
		now = static_cast<time_t>(std::strtoll(v.c_str(), nullptr, 10));
	} else {
		struct timespec ts;
		clock_gettime(CLOCK_REALTIME, &ts);
		now = ts.tv_sec;
	}
	if (out)
		*out = now;
	return now;
}
