#include "updt/analysis.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <strings.h>

namespace
{

constexpr size_t kVersionMax = 32;

int PartValue(std::string_view part)
{
	char text[kVersionMax + 1] = {};
	part.copy(text, kVersionMax);
	int value = std::atoi(text);
	if (value != 0)
		return value;
	if (strcasecmp(text, "alpha") == 0)
		return -30;
	if (strcasecmp(text, "beta") == 0)
		return -20;
	if (strcasecmp(text, "rc") == 0)
		return -10;
	return 0;
}

/* The next part of v, which then starts after its dot; empty at the end. */
std::string_view NextPart(std::string_view &v)
{
	size_t dot = v.find('.');
	std::string_view part = v.substr(0, dot);
	v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
	return part;
}

} // namespace

int UPDTCompareVersion(const char *szA, const char *szB) noexcept
{
	std::string_view a = szA ? std::string_view(szA, strnlen(szA, kVersionMax)) : "";
	std::string_view b = szB ? std::string_view(szB, strnlen(szB, kVersionMax)) : "";
	while (!a.empty() || !b.empty()) {
		int pa = PartValue(NextPart(a));
		int pb = PartValue(NextPart(b));
		if (pa != pb)
			return pa > pb ? 1 : -1;
	}
	return 0;
}
