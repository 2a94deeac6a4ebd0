/* ioctl: requests on emulated devices go to their family's handler, every
 * other request to the C library. */
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/ioctl.h>

#include "sim.h"

namespace sim
{

__attribute__((weak)) bool MtdIoctl(int, unsigned long, void *, int *)
{
	return false;
}

__attribute__((weak)) bool MdIoctl(int, unsigned long, void *, int *)
{
	return false;
}

__attribute__((weak)) bool NetIoctl(int, unsigned long, void *, int *)
{
	return false;
}

const char *StateDir()
{
	const char *dir = std::getenv("QELO_SIM_STATE");
	return dir && *dir ? dir : "/sim";
}

std::string StatePath(const char *name)
{
	return std::string(StateDir()) + "/" + name;
}

} // namespace sim

extern "C" int ioctl(int fd, unsigned long request, ...)
{
	va_list ap;
	va_start(ap, request);
	void *arg = va_arg(ap, void *);
	va_end(ap);

	int result = 0;
	if (sim::MtdIoctl(fd, request, arg, &result) || sim::MdIoctl(fd, request, arg, &result) ||
	    sim::NetIoctl(fd, request, arg, &result))
		return result;

	using IoctlFn = int (*)(int, unsigned long, ...);
	static auto real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
	return real(fd, request, arg);
}
