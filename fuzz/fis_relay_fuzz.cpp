/* libFuzzer target: the FIS directory as read from flash, the patch table
 * built from it and the images, and the re-lay. Input: one byte for the
 * erase size (4 KiB to 128 KiB), one byte marking which of the eight rows
 * have an image, eight little-endian 24-bit image sizes, then the
 * directory's bytes. An accepted layout must hold every image, stay in
 * whole erase blocks, inside the flash and free of overlaps. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <strings.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "flash/flash_internal.h"
#include "qelo/mtd.h"
#include "updt/flash.h"

namespace
{

constexpr size_t kHeader = 2 + 3 * UPDT_MAX_ROWS;
uint32_t g_erase;

char g_scratch[512];

void RemoveScratch()
{
	std::string dir = g_scratch;
	for (int i = 0; i < UPDT_MAX_ROWS; ++i)
		(void) unlink((dir + "/" + gPatchInfo[i].file).c_str());
	(void) unlink((dir + "/directory").c_str());
	(void) rmdir(g_scratch);
}

/* Each input runs in a scratch folder of its own, where the images are
 * files; the fuzzer's own folder is current again between inputs. */
int EnterScratch()
{
	if (!g_scratch[0]) {
		const char *tmp = getenv("TMPDIR");
		std::snprintf(g_scratch, sizeof(g_scratch), "%s/fis_relay_fuzz.XXXXXX",
		              tmp && *tmp ? tmp : "/tmp");
		if (!mkdtemp(g_scratch))
			abort();
		UPDTSelectTables(0);
		atexit(RemoveScratch);
	}
	int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (back < 0 || chdir(g_scratch) != 0)
		abort();
	return back;
}

void LeaveScratch(int back)
{
	if (fchdir(back) != 0)
		abort();
	close(back);
}

void WriteFile(const char *name, const uint8_t *data, size_t len)
{
	int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd < 0 || (len && write(fd, data, len) != static_cast<ssize_t>(len)))
		abort();
	close(fd);
}

void SetImage(const char *file, bool present, uint32_t size)
{
	(void) unlink(file);
	if (!present)
		return;
	int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd < 0 || ftruncate(fd, size) != 0)
		abort();
	close(fd);
}

[[noreturn]] void Broken(const char *what, const PATCHINFO &row)
{
	std::fprintf(stderr, "accepted layout breaks a rule: %s: [%s] start 0x%X size 0x%X\n", what,
	             row.part, row.start, row.size);
	abort();
}

} // namespace

/* The erase size comes from the input, not from a device. */
extern "C" int QELOMTDGetDeviceInfo(const char *, void *pBuf, int cbBuf) noexcept
{
	if (!pBuf || cbBuf < static_cast<int>(sizeof(mtd_info_user)))
		return -1;
	mtd_info_user info{};
	info.erasesize = g_erase;
	std::memcpy(pBuf, &info, sizeof(info));
	return 0;
}

namespace
{

void Check(const uint8_t *data, size_t size)
{
	g_erase = 4096u << (data[0] % 6);
	uint32_t images[UPDT_MAX_ROWS];
	for (int i = 0; i < UPDT_MAX_ROWS; ++i) {
		const uint8_t *p = data + 2 + 3 * i;
		images[i] = p[0] | p[1] << 8 | p[2] << 16;
		SetImage(gPatchInfo[i].file, data[1] >> i & 1, images[i]);
	}
	WriteFile("directory", data + kHeader, size - kHeader);

	int bytes = 0;
	int count = QELOMTDGetPartitionInfo("directory", nullptr, 0, &bytes);
	if (count < 1)
		return;
	std::vector<QELOFISENTRY> entries(static_cast<size_t>(count));
	if (QELOMTDGetPartitionInfo("directory", entries.data(), bytes, &bytes) != count)
		abort();
	if (UPDTInitPatchInfo(entries.data(), count) < 0)
		return;
	if (UPDTNeedResize(gPatchInfo, gcPatchInfo) == 1 &&
	    ErrUPDTAdjustPartitionSize(gPatchInfo, gcPatchInfo) < 0)
		return;
	if (!updt::flash::LayoutFits(gPatchInfo, gcPatchInfo))
		return;

	/* The flash runs from the kernel's partition to the end of the
	 * directory's. */
	uint64_t lo = 0, hi = 0;
	for (const auto &e : entries) {
		if (strncasecmp(e.name, "zImage", sizeof(e.name)) == 0)
			lo = e.flash_base;
		if (strncasecmp(e.name, "FIS Directory", sizeof(e.name)) == 0)
			hi = uint64_t{e.flash_base} + e.size;
	}
	for (int i = 0; i < gcPatchInfo; ++i) {
		const PATCHINFO &r = gPatchInfo[i];
		bool image = data[1] >> i & 1;
		if (image && (!r.fneedupdate || r.size < images[i]))
			Broken("an image does not fit", r);
		if (!r.fneedupdate)
			continue;
		if (r.size == 0 || r.start % g_erase || r.size % g_erase)
			Broken("not whole erase blocks", r);
		if (r.start < lo || uint64_t{r.start} + r.size > hi)
			Broken("outside the flash", r);
		for (int j = 0; j < gcPatchInfo; ++j) {
			const PATCHINFO &o = gPatchInfo[j];
			if (j != i && o.size && r.start < uint64_t{o.start} + o.size &&
			    o.start < uint64_t{r.start} + r.size)
				Broken("overlaps another partition", r);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < kHeader)
		return 0;
	int back = EnterScratch();
	Check(data, size);
	LeaveScratch(back);
	return 0;
}
