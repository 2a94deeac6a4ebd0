/* The C library's own entries behind those this library replaces, for the
 * emulation's own reads and writes of partition and state files. */
#include "mtd.h"

namespace sim::mtd
{
namespace
{

Libc LoadLibc()
{
	Libc c{};
	c.open = Next<decltype(c.open)>("open");
	c.openat = Next<decltype(c.openat)>("openat");
	c.close = Next<decltype(c.close)>("close");
	c.read = Next<decltype(c.read)>("read");
	c.write = Next<decltype(c.write)>("write");
	c.pread = Next<decltype(c.pread)>("pread");
	c.pwrite = Next<decltype(c.pwrite)>("pwrite");
	c.dup = Next<decltype(c.dup)>("dup");
	c.dup2 = Next<decltype(c.dup2)>("dup2");
	c.dup3 = Next<decltype(c.dup3)>("dup3");
	c.fcntl = Next<decltype(c.fcntl)>("fcntl");
	c.ftruncate = Next<decltype(c.ftruncate)>("ftruncate");
	c.truncate = Next<decltype(c.truncate)>("truncate");
	return c;
}

} // namespace

const Libc &Real()
{
	static const Libc libc = LoadLibc();
	return libc;
}

} // namespace sim::mtd
