#include "qelo/raid.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/shell.h"
#include "internal/pipe.h"
#include "raid_internal.h"

namespace
{

bool IsBlank(char c)
{
	return c == ' ' || c == '\t';
}

/* The name goes to a shell: anything beyond plain device-name characters is
 * single-quoted, so ordinary names keep the command as it always was. */
std::string ShellWord(const char *s)
{
	bool plain = *s != '\0';
	for (const char *p = s; *p && plain; p++)
		plain = std::isalnum(static_cast<unsigned char>(*p)) || std::strchr("/._-+", *p);
	if (plain)
		return s;
	return slib::ShellQuote(s);
}

/* Field parsing of sfdisk's one-line listing. Each step starts at the run of
 * blanks before its field; a number must be followed by a blank or a tab. */
const char *SkipField(const char *p)
{
	while (IsBlank(*p))
		p++;
	if (!*p)
		return nullptr;
	while (*p && !IsBlank(*p))
		p++;
	return p;
}

template <typename T, typename Conv>
const char *NumberField(const char *p, T *out, Conv conv)
{
	while (IsBlank(*p))
		p++;
	if (!std::isxdigit(static_cast<unsigned char>(*p)))
		return nullptr;
	char *end = nullptr;
	errno = 0;
	auto value = conv(p, &end);
	if (errno || end == p || !IsBlank(*end))
		return nullptr;
	*out = static_cast<T>(value);
	return end;
}

} // namespace

namespace qelo
{

int64_t RAIDIPartitionListing(FILE *fp, uint32_t *puStart, uint32_t *puId) noexcept
{
	char line[64];
	if (!std::fgets(line, sizeof(line), fp))
		return -1;

	uint64_t start = 0, id = 0;
	int64_t sectors = 0;
	const char *p = SkipField(line);
	if (p)
		p = NumberField(p, &start,
		                [](const char *s, char **e) { return std::strtoull(s, e, 10); });
	if (p)
		p = SkipField(p);
	if (p)
		p = NumberField(p, &sectors,
		                [](const char *s, char **e) { return std::strtoll(s, e, 10); });
	if (p)
		p = NumberField(p, &id,
		                [](const char *s, char **e) { return std::strtoull(s, e, 16); });
	if (!p || start > UINT32_MAX || id > UINT32_MAX)
		return -1;
	*puStart = static_cast<uint32_t>(start);
	*puId = static_cast<uint32_t>(id);
	return sectors;
}

} // namespace qelo

int64_t RCPartitionConfigs(int iPartition, const char *szDevice, uint32_t *puStart,
                           uint32_t *puId) noexcept
{
	if (!szDevice || iPartition <= 0 || !puStart || !puId)
		return -1;
	if (std::strncmp(szDevice, "/dev/", 5) == 0)
		szDevice += 5;
	std::string cmd = "/sbin/sfdisk -l -uS -N" + std::to_string(iPartition) + " " +
	                  ShellWord((std::string("/dev/") + szDevice).c_str());
	qelo::PipeFile pipe{popen(cmd.c_str(), "re")};
	if (!pipe)
		return -1;
	return qelo::RAIDIPartitionListing(pipe.get(), puStart, puId);
}
