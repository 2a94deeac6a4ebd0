/* mkflash: lays out the emulated flash of an appliance for the stand-in.
 *
 *   mkflash --dev DIR --state DIR [--layout fis|single|whole] [--unlocked]
 *           [--extra NAME]...
 *
 * Writes one file per partition (DIR/mtdN) holding recognisable data up to
 * the partition's data length and erased bytes (0xFF) after it, and the
 * stand-in's state file "flash" with "flash.start" beside it. Layouts:
 *   fis     eight partitions of the normal table with a FIS directory on
 *           mtd7, erase block 0x10000, 4 MiB of flash from 0xFFC00000;
 *   single  the six partitions of the single-disk table at the addresses of
 *           the updater's built-in directory image, FIS directory on mtd5;
 *   whole   a whole-flash device of 967 blocks of 16384 bytes cut into the
 *           eight partitions of the normal table; no FIS directory.
 * The partitions of a FIS-directory flash start locked unless --unlocked
 * is given. --extra adds a
 * directory entry of that name (one erase block at address 0, no data) after
 * the real ones, for tests of names read from flash. The key whole_flash of
 * the state directory's kernel.conf is set to match the layout. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Part {
	const char *name;
	uint32_t base, size, datalen;
};

/* Device N is row N. */
constexpr Part kFis[] = {
        {"RedBoot", 0xFFF40000, 0xB0000, 0x3A448},
        {"zImage", 0xFFC00000, 0x100000, 0xC5EDA},
        {"rd.gz", 0xFFD00000, 0x100000, 0xAEE2C},
        {"AllLib.tgz", 0xFFE00000, 0x100000, 0x80000},
        {"vendor", 0xFFF00000, 0x10000, 0x10000},
        {"qelocfg", 0xFFF10000, 0x20000, 0x1000},
        {"RedBoot Config", 0xFFF30000, 0x10000, 0x10000},
        {"FIS Directory", 0xFFFF0000, 0x10000, 0x800},
};
constexpr Part kSingle[] = {
        {"RedBoot", 0xFFF00000, 0x40000, 0x3A448},
        {"zImage", 0xFFE00000, 0xD0000, 0xC5EDA},
        {"rd.gz", 0xFFF40000, 0xB0000, 0xAEE2C},
        {"vendor", 0xFFED0000, 0x10000, 0x10000},
        {"RedBoot Config", 0xFFEE0000, 0x10000, 0x10000},
        {"FIS Directory", 0xFFFF0000, 0x10000, 0x600},
};
/* Sizes in 16384-byte blocks; the bases follow from them. */
constexpr Part kWhole[] = {
        {"RedBoot", 0, 16, 0x3A448},      {"zImage", 0, 64, 0xC5EDA},     {"rd.gz", 0, 64, 0xAEE2C},
        {"AllLib.tgz", 0, 128, 0x180000}, {"vendor", 0, 1, 0x4000},       {"qelocfg", 0, 8, 0x1000},
        {"RedBoot Config", 0, 1, 0x4000}, {"FIS Directory", 0, 1, 0x800},
};

void PutWord(unsigned char *p, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		p[i] = static_cast<unsigned char>(v >> (8 * i));
}

/* A 256-byte directory entry, little-endian. */
void PutEntry(std::vector<unsigned char> &out, const std::string &name, uint32_t base,
              uint32_t size, uint32_t datalen)
{
	unsigned char e[256] = {};
	std::memcpy(e, name.data(), std::min<size_t>(name.size(), 16));
	PutWord(e + 16, base);
	PutWord(e + 20, base);
	PutWord(e + 24, size);
	PutWord(e + 32, datalen);
	out.insert(out.end(), e, e + sizeof(e));
}

bool WriteFile(const std::string &path, const std::vector<unsigned char> &data)
{
	FILE *fp = std::fopen(path.c_str(), "wb");
	if (!fp)
		return false;
	bool ok = std::fwrite(data.data(), 1, data.size(), fp) == data.size();
	return std::fclose(fp) == 0 && ok;
}

/* Data no image of the tests repeats: device number and offset mixed. */
std::vector<unsigned char> Content(int num, uint32_t size, uint32_t datalen)
{
	std::vector<unsigned char> data(size, 0xFF);
	uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(num + 1);
	for (uint32_t i = 0; i < datalen && i < size; ++i) {
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		data[i] = static_cast<unsigned char>(x % 255); /* never 0xFF */
	}
	return data;
}

/* kernel.conf with whole_flash replaced, its other lines kept. */
bool SetWholeFlash(const std::string &state, bool whole)
{
	std::string path = state + "/kernel.conf", kept;
	if (FILE *fp = std::fopen(path.c_str(), "r")) {
		char line[512];
		while (std::fgets(line, sizeof(line), fp)) {
			const char *p = line + std::strspn(line, " \t");
			if (std::strncmp(p, "whole_flash", 11) != 0)
				kept += line;
		}
		std::fclose(fp);
	}
	if (!kept.empty() && kept.back() != '\n')
		kept += '\n';
	kept += whole ? "whole_flash=1\n" : "whole_flash=0\n";
	return WriteFile(path, std::vector<unsigned char>(kept.begin(), kept.end()));
}

int Usage()
{
	std::fprintf(stderr, "usage: mkflash --dev DIR --state DIR [--layout fis|single|whole] "
	                     "[--unlocked] [--extra NAME]...\n");
	return 2;
}

} // namespace

int main(int argc, char **argv)
{
	std::string dev, state, layout = "fis";
	bool locked = true;
	std::vector<std::string> extra;
	for (int i = 1; i < argc; ++i) {
		std::string a = argv[i];
		if (a == "--unlocked")
			locked = false;
		else if (i + 1 < argc && a == "--dev")
			dev = argv[++i];
		else if (i + 1 < argc && a == "--state")
			state = argv[++i];
		else if (i + 1 < argc && a == "--layout")
			layout = argv[++i];
		else if (i + 1 < argc && a == "--extra")
			extra.push_back(argv[++i]);
		else
			return Usage();
	}
	if (dev.empty() || state.empty())
		return Usage();

	std::vector<Part> parts;
	uint32_t erasesize = 0x10000;
	bool whole = layout == "whole";
	if (layout == "fis")
		parts.assign(std::begin(kFis), std::end(kFis));
	else if (layout == "single")
		parts.assign(std::begin(kSingle), std::end(kSingle));
	else if (whole)
		parts.assign(std::begin(kWhole), std::end(kWhole));
	else
		return Usage();
	if (whole) {
		erasesize = 16384;
		uint32_t base = 0;
		for (auto &p : parts) {
			p.size *= erasesize;
			p.base = base;
			base += p.size;
		}
	}

	char line[128];
	std::snprintf(line, sizeof(line), "erasesize 0x%X\nwhole %d\nblocks 967\nformatted 0\n",
	              erasesize, whole ? 1 : 0);
	std::string text = line;
	std::string devices, locks;
	for (size_t n = 0; n < parts.size(); ++n) {
		const Part &p = parts[n];
		std::vector<unsigned char> data;
		if (!whole && n + 1 == parts.size()) {
			data.clear();
			for (const auto &q : parts)
				PutEntry(data, q.name, q.base, q.size, q.datalen);
			for (const auto &name : extra)
				PutEntry(data, name, 0, erasesize, 0);
			data.resize(p.size, 0xFF);
		} else {
			data = Content(static_cast<int>(n), p.size, p.datalen);
		}
		if (!WriteFile(dev + "/mtd" + std::to_string(n), data)) {
			std::perror(dev.c_str());
			return 1;
		}
		std::snprintf(line, sizeof(line), "device %zu 0x%X 0x%X\n", n, p.base, p.size);
		devices += line;
		std::snprintf(line, sizeof(line), "lock 0x%X 0x%X\n", p.base, p.size);
		/* A whole-flash device has no locks: its updates never unlock. */
		if (locked && !whole)
			locks += line;
	}
	std::vector<unsigned char> state_text(text.begin(), text.end());
	state_text.insert(state_text.end(), devices.begin(), devices.end());
	state_text.insert(state_text.end(), locks.begin(), locks.end());
	std::vector<unsigned char> start(devices.begin(), devices.end());
	if (!WriteFile(state + "/flash", state_text) || !WriteFile(state + "/flash.start", start) ||
	    !SetWholeFlash(state, whole)) {
		std::perror(state.c_str());
		return 1;
	}
	return 0;
}
