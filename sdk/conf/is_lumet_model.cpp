#include "qelo/conf.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "toolkit/raii.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"

namespace
{

bool EndsWith(std::string_view text, std::string_view tail)
{
	return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

/* The kernel's hardware version names the single-disk boards "...-lumet". */
bool HardwareIsLumet()
{
	slib::StdioFile fp{std::fopen("/proc/sys/kernel/qelo_hw_version", "re")};
	char line[100];
	if (!fp || !std::fgets(line, sizeof(line), fp.get()) || !line[0])
		return false;
	/* The line's last character is its line feed. */
	std::string_view version(line, std::strlen(line) - 1);
	return version.size() >= 6 && EndsWith(version, "-lumet");
}

} // namespace

int QELOIsLumetModel(void) noexcept
{
	char unique[100];
	if (SLIBFileGetKeyValue(qelo::kQeloInfoDefaults, "unique", unique, sizeof(unique), 0) <= 0)
		return 0;
	std::string_view model(unique);
	if (model.size() < 6)
		return 0;
	/* Development units count as single-disk models whatever their board. */
	if (model.starts_with("sdkdebug") || EndsWith(model, "_lumet"))
		return 1;
	return HardwareIsLumet() ? 1 : 0;
}
