/* libFuzzer target: the VERSION files of the patch analysis. The input is
 * three files separated by a NUL byte; each is read as the analysis reads
 * it, and the versions of those that have all four keys must be ordered
 * reflexively, antisymmetrically and transitively. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/analysis_internal.h"
#include "updt/analysis.h"

namespace
{

std::string g_scratch;

void RemoveScratch()
{
	(void) unlink((g_scratch + "/VERSION").c_str());
	(void) rmdir(g_scratch.c_str());
}

const std::string &Scratch()
{
	if (g_scratch.empty()) {
		const char *tmp = getenv("TMPDIR");
		std::string tmpl =
		        std::string(tmp && *tmp ? tmp : "/tmp") + "/version_order_fuzz.XXXXXX";
		if (!mkdtemp(tmpl.data()))
			abort();
		g_scratch = tmpl;
		atexit(RemoveScratch);
	}
	return g_scratch;
}

/* "major.minor.phase.build" of a VERSION file, as the update log shows it;
 * false when a key is missing. */
bool ReadVersion(const uint8_t *data, size_t len, std::string *version)
{
	std::string path = Scratch() + "/VERSION";
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
	if (fd < 0 || (len && write(fd, data, len) != static_cast<ssize_t>(len)))
		abort();
	close(fd);
	updt::VersionKeys keys{};
	if (updt::ANALYSISIReadVersion(path.c_str(), &keys) >= 0)
		return false;
	*version = std::string(keys.major) + "." + keys.minor + "." + keys.phase + "." + keys.build;
	return true;
}

[[noreturn]] void Broken(const char *rule, const std::string &a, const std::string &b)
{
	std::fprintf(stderr, "version order not %s: [%s] [%s]\n", rule, a.c_str(), b.c_str());
	abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::vector<std::string> v;
	size_t from = 0;
	for (size_t i = 0; i <= size && v.size() < 3; ++i) {
		if (i < size && data[i] != 0)
			continue;
		std::string version;
		if (ReadVersion(data + from, i - from, &version))
			v.push_back(version);
		from = i + 1;
	}
	for (const auto &a : v) {
		if (UPDTCompareVersion(a.c_str(), a.c_str()) != 0)
			Broken("reflexive", a, a);
		for (const auto &b : v) {
			int ab = UPDTCompareVersion(a.c_str(), b.c_str());
			if (ab != -UPDTCompareVersion(b.c_str(), a.c_str()))
				Broken("antisymmetric", a, b);
			for (const auto &c : v) {
				int bc = UPDTCompareVersion(b.c_str(), c.c_str());
				int ac = UPDTCompareVersion(a.c_str(), c.c_str());
				if (ab >= 0 && bc >= 0 && ac < (ab > 0 || bc > 0 ? 1 : 0))
					Broken("transitive", a, c);
			}
		}
	}
	return 0;
}
