/* The FIS-directory flash driver's private requests: moving a partition's
 * borders and rewriting its entry in the FIS directory. */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <unistd.h>

#include "mtd.h"

namespace sim::mtd
{
namespace
{

constexpr size_t kFisEntrySize = 256;
constexpr size_t kFisNameSize = 16;

/* A FIS name for the journal: at most 16 bytes, quoted, odd bytes escaped. */
std::string Printable(const unsigned char *name)
{
	std::string out = "\"";
	for (size_t i = 0; i < kFisNameSize && name[i]; ++i) {
		unsigned char c = name[i];
		if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
			char hex[8];
			std::snprintf(hex, sizeof(hex), "\\x%02X", c);
			out += hex;
		} else {
			out += static_cast<char>(c);
		}
	}
	return out + "\"";
}

} // namespace

int Request::ModifyPartSize(Device &d)
{
	uint32_t w[2];
	std::memcpy(w, arg_, sizeof(w));
	char text[64];
	std::snprintf(text, sizeof(text), "0x%X 0x%X", w[0], w[1]);
	args_ = text;
	uint64_t E = flash_.erasesize;
	if (w[1] == 0 || w[0] % E || w[1] % E)
		return EINVAL;
	d.start = w[0];
	d.size = w[1];
	int err = ResizeFile(dev_, d.size);
	if (err)
		return err;
	return SaveFlash(flash_) ? 0 : EIO;
}

/* The driver rewrites the entry of that name in the directory it is sent
 * to; names compare without regard to case, within their 16 bytes. */
int Request::ModifyFisEntry()
{
	unsigned char rec[28];
	std::memcpy(rec, arg_, sizeof(rec));
	char text[128];
	std::snprintf(text, sizeof(text), "%s 0x%X 0x%X 0x%X", Printable(rec).c_str(),
	              Word(rec + 16), Word(rec + 20), Word(rec + 24));
	args_ = text;
	int fd = Real().open(DevicePath(dev_).c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return errno;
	int err = ENOENT;
	unsigned char entry[kFisEntrySize];
	for (off_t off = 0;; off += kFisEntrySize) {
		if (Real().pread(fd, entry, sizeof(entry), off) != sizeof(entry) ||
		    entry[0] == 0xFF)
			break;
		if (strncasecmp(reinterpret_cast<char *>(entry), reinterpret_cast<char *>(rec),
		                kFisNameSize) != 0)
			continue;
		PutWord(entry + 16, Word(rec + 16));
		PutWord(entry + 24, Word(rec + 20));
		PutWord(entry + 32, Word(rec + 24));
		err = Real().pwrite(fd, entry, sizeof(entry), off) == sizeof(entry) ? 0 : EIO;
		break;
	}
	Real().close(fd);
	return err;
}

} // namespace sim::mtd
