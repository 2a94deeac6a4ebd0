/* Libraries that the appliance keeps in /lib, served from beside the
 * stand-in: the sandbox's /lib is the host's, read-only. */
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace
{

constexpr const char *kServed[] = {"/lib/libqelosmtp.so"};

/* The folder of this library. */
std::string OwnDir()
{
	Dl_info info;
	if (!dladdr(reinterpret_cast<void *>(&OwnDir), &info) || !info.dli_fname)
		return "";
	std::string path = info.dli_fname;
	return path.substr(0, path.rfind('/'));
}

} // namespace

extern "C" void *dlopen(const char *file, int mode)
{
	using DlopenFn = void *(*) (const char *, int);
	static DlopenFn real = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
	std::string served;
	for (const char *name : kServed) {
		if (file && std::strcmp(file, name) == 0) {
			served = OwnDir() + std::strrchr(name, '/');
			file = served.c_str();
		}
	}
	return real(file, mode);
}
