/* libFuzzer target: the order of the versions named by VERSION files. The
 * input is three files separated by a NUL byte; the four keys of each are
 * taken as ANALYSISIReadVersion takes them through SLIBFileGetKeyValue (the
 * first line of the key, its value trimmed, refused when it does not fit
 * the key's buffer), but by the core's own key-line parser on the buffer:
 * opening a file four times an input kept the target to a few dozen inputs
 * a second, and the file reader itself is fuzzed by kv_line. The versions
 * of those that have all four keys must be ordered reflexively,
 * antisymmetrically and transitively. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis_internal.h"
#include "core/file/file_internal.h"
#include "updt/analysis.h"

namespace
{

/* The value of the first line of key in file, as SLIBFileGetKeyValue reads
 * it into a buffer of cap bytes; false when it would fail. */
bool KeyValue(std::string_view file, std::string_view key, size_t cap, std::string *out)
{
	while (!file.empty()) {
		size_t end = file.find('\n');
		end = end == file.npos ? file.size() : end + 1;
		std::string_view line = file.substr(0, end);
		file.remove_prefix(end);
		if (!slib::SLIBIIsKeyLine(line, key))
			continue;
		slib::KeyLine k = slib::SLIBIParseKeyLine(line);
		if (!k.has_value || k.value.size() + 1 > cap)
			return false;
		*out += k.value;
		return true;
	}
	return false;
}

/* "major.minor.phase.build" of a VERSION file, as the update log shows it;
 * false when a key is missing. */
bool ReadVersion(std::string_view file, std::string *version)
{
	static const updt::VersionKeys keys{};
	struct {
		const char *key;
		size_t cap;
	} const wanted[] = {
	        {"majorversion", sizeof(keys.major)},
	        {"minorversion", sizeof(keys.minor)},
	        {"buildphase", sizeof(keys.phase)},
	        {"buildnumber", sizeof(keys.build)},
	};
	for (const auto &w : wanted) {
		if (!version->empty())
			*version += '.';
		if (!KeyValue(file, w.key, w.cap, version))
			return false;
	}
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
	std::string_view input(reinterpret_cast<const char *>(data), size);
	std::vector<std::string> v;
	size_t from = 0;
	for (size_t i = 0; i <= size && v.size() < 3; ++i) {
		if (i < size && data[i] != 0)
			continue;
		std::string version;
		if (ReadVersion(input.substr(from, i - from), &version))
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
