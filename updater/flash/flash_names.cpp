/* Partition names read from flash and the paths made from them. */
#include "flash_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "updt/driver.h"

namespace updt::flash
{

std::string_view FisName(const char *name)
{
	return {name, strnlen(name, QELO_FIS_NAME_SIZE)};
}

bool NameEquals(const char *name, const char *other)
{
	std::string_view a = FisName(name);
	return std::strlen(other) == a.size() && strncasecmp(a.data(), other, a.size()) == 0;
}

std::string WorkPath(std::string_view name)
{
	return std::string(gszWorkDir) + "/" + std::string(name);
}

bool UnsafeFileName(std::string_view name)
{
	return name.empty() || name == "." || name == ".." ||
	       name.find('/') != std::string_view::npos;
}

QELOFISUPDATE FisUpdate(std::string_view name, uint32_t start, uint32_t size, uint32_t datalen)
{
	QELOFISUPDATE u{};
	std::memcpy(u.name, name.data(), std::min<size_t>(name.size(), QELO_FIS_NAME_SIZE - 1));
	u.flash_base = start;
	u.size = size;
	u.data_length = datalen;
	return u;
}

} // namespace updt::flash
