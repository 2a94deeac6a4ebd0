/* The flash driver's requests on emulated partitions: the requests the
 * family answers, the fault plan's verdict on each call, and one journal
 * line per request. The standard MTD requests and the appliance drivers'
 * private ones are answered in files of their own. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/ioctl.h>
#include <mtd/mtd-user.h>
#include <string>

#include "mtd.h"
#include "qelo/flashdrv.h"
#include "sim.h"

namespace sim::mtd
{
namespace
{

const char *RequestName(unsigned long request)
{
	switch (request) {
	case MEMGETINFO:
		return "MEMGETINFO";
	case MEMERASE:
		return "MEMERASE";
	case MEMLOCK:
		return "MEMLOCK";
	case MEMUNLOCK:
		return "MEMUNLOCK";
	case MEMMODIFYPARTSIZE:
		return "MEMMODIFYPARTSIZE";
	case MEMMODIFYFISENTRY:
		return "MEMMODIFYFISENTRY";
	case MEMMSYSFORMAT:
		return "MEMMSYSFORMAT";
	case MEMMSYSPARTITION:
		return "MEMMSYSPARTITION";
	case MEMMSYSGETPARTINFO:
		return "MEMMSYSGETPARTINFO";
	default:
		return nullptr;
	}
}

bool Handle(int fd, unsigned long request, void *arg, int *result)
{
	const char *name = RequestName(request);
	if (!name)
		return false;
	int dev = DeviceOfFd(fd);
	if (dev < 0)
		return false;
	std::string args;
	int err = Request(dev, request, arg).Run(&args);
	if (err) {
		Journal("ioctl mtd%d %s %s = -1 %s", dev, name, args.c_str(), ErrnoName(err));
		errno = err;
		*result = -1;
	} else {
		Journal("ioctl mtd%d %s %s = 0", dev, name, args.c_str());
		*result = 0;
	}
	return true;
}

} // namespace

uint32_t Word(const unsigned char *p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
	       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void PutWord(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		p[i] = static_cast<unsigned char>(v >> (8 * i));
}

int Request::Run(std::string *args)
{
	int err = 0;
	if (!arg_ && request_ != MEMMSYSFORMAT)
		return EFAULT;
	if ((err = PlanCall(dev_, RequestName(request_)).err) != 0) {
		*args = "planned";
		return err;
	}
	StateLock lock;
	if (!LoadFlash(&flash_))
		return ENODEV;
	Device *d = flash_.Find(dev_);
	if (!d)
		return ENODEV;
	erase_info_user e{};
	if (request_ == MEMERASE || request_ == MEMLOCK || request_ == MEMUNLOCK) {
		std::memcpy(&e, arg_, sizeof(e));
		char text[64];
		std::snprintf(text, sizeof(text), "0x%X 0x%X", e.start, e.length);
		args_ = text;
	}
	switch (request_) {
	case MEMGETINFO:
		err = GetInfo();
		break;
	case MEMERASE:
		err = Erase(*d, e);
		break;
	case MEMLOCK:
		err = LockRange(*d, e, true);
		break;
	case MEMUNLOCK:
		err = LockRange(*d, e, false);
		break;
	case MEMMODIFYPARTSIZE:
		err = ModifyPartSize(*d);
		break;
	case MEMMODIFYFISENTRY:
		err = ModifyFisEntry();
		break;
	case MEMMSYSFORMAT:
		err = MSysFormat();
		break;
	case MEMMSYSPARTITION:
		err = MSysPartition();
		break;
	default:
		err = MSysGetPartInfo();
		break;
	}
	*args = args_;
	return err;
}

} // namespace sim::mtd

namespace sim
{

bool MtdIoctl(int fd, unsigned long request, void *arg, int *result)
{
	return mtd::Handle(fd, request, arg, result);
}

} // namespace sim
