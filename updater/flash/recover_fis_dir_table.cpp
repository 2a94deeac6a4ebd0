/* Rewriting the FIS directory from the image built into the program. */
#include "updt/flash.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "toolkit/byte_order.h"
#include "toolkit/raii.h"
#include "flash_internal.h"
#include "slib/err.h"
#include "toolkit/write_all.h"

using namespace updt::flash;

namespace
{

constexpr char kSrc[] = "recover_fis_dir_table";
constexpr char kFunc[] = "RecoverFISDirTable_K4ZPlus_V284";

struct BuiltInEntry {
	const char *name;
	uint32_t base, size, datalen;
};
constexpr BuiltInEntry kEntries[] = {
        {"RedBoot", 0xFFF00000, 0x40000, 0x3A448},
        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
        {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},
        {"vendor", 0xFFED0000, 0x10000, 0x10000},
        {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000},
        {"FIS Directory", 0xFFFF0000, 0x10000, 0x600},
};
constexpr size_t kImageSize = std::size(kEntries) * QELO_FIS_ENTRY_SIZE;

/* Six little-endian entries, mem_base equal to flash_base, the rest 0. The
 * erase before the write leaves 0xFF after them, which ends the directory. */
constexpr std::array<unsigned char, kImageSize> BuildImage()
{
	std::array<unsigned char, kImageSize> img{};
	for (size_t k = 0; k < std::size(kEntries); ++k) {
		size_t at = k * QELO_FIS_ENTRY_SIZE;
		for (size_t i = 0; kEntries[k].name[i]; ++i)
			img[at + i] = static_cast<unsigned char>(kEntries[k].name[i]);
		slib::StoreLE32(img.data() + at + 16, kEntries[k].base);
		slib::StoreLE32(img.data() + at + 20, kEntries[k].base);
		slib::StoreLE32(img.data() + at + 24, kEntries[k].size);
		slib::StoreLE32(img.data() + at + 32, kEntries[k].datalen);
	}
	return img;
}
constexpr auto kImage = BuildImage();

bool ReadAll(const char *dev, std::vector<unsigned char> *out)
{
	slib::UniqueFd fd{open(dev, O_RDONLY | O_CLOEXEC)};
	if (!fd)
		return false;
	unsigned char buf[16384];
	for (;;) {
		ssize_t n = read(fd.get(), buf, sizeof(buf));
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return false;
		if (n == 0)
			return true;
		out->insert(out->end(), buf, buf + n);
	}
}

/* Writes data from the device's start, repeating after a partial write. */
bool WriteAll(const char *dev, const unsigned char *data, size_t len)
{
	slib::UniqueFd fd{open(dev, O_WRONLY | O_CLOEXEC)};
	if (!fd) {
		syslog(LOG_ERR, "%s:%d(%s) open(%s) fail", __FILE_NAME__, __LINE__, kFunc, dev);
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		return false;
	}
	if (slib::SLIBIWriteAll(fd.get(), data, len) != 0) {
		syslog(LOG_ERR, "%s:%d(%s) write(%s) fail", __FILE_NAME__, __LINE__, kFunc, dev);
		SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
		return false;
	}
	if (fd.Close() != 0) {
		syslog(LOG_ERR, "%s:%d(%s) write(%s) fail", __FILE_NAME__, __LINE__, kFunc, dev);
		SLIBErrSet(ERR_WRITE_FAILED, kSrc, __LINE__);
		return false;
	}
	return true;
}

/* The device holds data at its start. */
bool Holds(const char *dev, const unsigned char *data, size_t len)
{
	std::vector<unsigned char> now;
	if (ReadAll(dev, &now) && now.size() >= len && std::equal(data, data + len, now.begin()))
		return true;
	syslog(LOG_ERR, "%s:%d(%s) compare(%s) fail", __FILE_NAME__, __LINE__, kFunc, dev);
	return false;
}

bool EraseAndWrite(const char *dev, const unsigned char *data, size_t len)
{
	if (QELOMTDErasePartition(dev) < 0) {
		syslog(LOG_ERR, "%s:%d(%s) QELOMTDErasePartition(%s) fail", __FILE_NAME__, __LINE__,
		       kFunc, dev);
		return false;
	}
	return WriteAll(dev, data, len) && Holds(dev, data, len);
}

/* The directory is the only description of the flash: when the image
 * cannot be written, the old one goes back. */
int Repair(const char *dev)
{
	std::vector<unsigned char> old;
	if (!ReadAll(dev, &old)) {
		syslog(LOG_ERR, "%s:%d(%s) open(%s) fail", __FILE_NAME__, __LINE__, kFunc, dev);
		SLIBErrSet(ERR_OPEN_FAILED, kSrc, __LINE__);
		return -1;
	}
	if (QELOMTDUnlockPartition(dev) < 0) {
		syslog(LOG_ERR, "%s:%d(%s) QELOMTDUnlockPartition(%s) fail", __FILE_NAME__,
		       __LINE__, kFunc, dev);
		return -1;
	}
	if (EraseAndWrite(dev, kImage.data(), kImage.size()))
		return 0;
	if (EraseAndWrite(dev, old.data(), old.size()))
		syslog(LOG_ERR, "%s(%d): the old FIS directory of %s is written back", kFunc,
		       __LINE__, dev);
	else
		syslog(LOG_ERR, "%s(%d): the old FIS directory of %s could not be written back",
		       kFunc, __LINE__, dev);
	return -1;
}

} // namespace

int RecoverFISDirTable_K4ZPlus_V284(void) noexcept
{
	int result = Repair(gszDevMtdPartition);
	(void) QELOMTDLockPartition(gszDevMtdPartition);
	return result;
}
