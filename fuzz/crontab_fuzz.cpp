/* Fuzz target: the crontab reader and writer of scheduled commands.
 *
 * Input: five bytes for a schedule (weekday mask, first hour, last hour,
 * step, minute), a command up to the first line feed, then the content of
 * "/etc/crontab" (any bytes). The reader must give a schedule within its
 * ranges or refuse the line. A schedule that the writer accepts must read
 * back as written, and the rewrite may change no line but the command's
 * own (or add it at the end); a refused one leaves the file as it was. The
 * crontab lives in a sandbox of its own. */
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "line_diff.h"
#include "qelo/crontab.h"
#include "sandbox.h"

using qelo::fuzz::Require;

namespace
{

constexpr char kCrontab[] = "/etc/crontab";

void CheckRead(const char *command)
{
	QELOSCHEDULE s{};
	if (QELOScheduleGet(command, &s) != 1)
		return;
	Require(s.iHourStart >= 0 && s.iHourStart <= 23 && s.iHourEnd >= 0 && s.iHourEnd <= 23 &&
	                s.iHourStep >= 0 && s.iHourStep <= 23,
	        "hours read out of range");
	Require((s.uWeekDayMask & ~0x7Fu) == 0, "weekdays beyond Saturday");
	Require(memchr(s.szCommand, 0, sizeof(s.szCommand)) != nullptr, "command not ended");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	qelo::fuzz::EnterSandbox({"/etc", "/run", "/var/run"});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 5)
		return 0;
	QELOSCHEDULE want{};
	want.uWeekDayMask = data[0];
	want.iHourStart = data[1] % 25;
	want.iHourEnd = data[2] % 25;
	want.iHourStep = data[3] % 25;
	want.iMinute = data[4] % 61;
	std::string_view rest(reinterpret_cast<const char *>(data + 5), size - 5);
	size_t nl = rest.find('\n');
	std::string command(rest.substr(0, nl).data(),
	                    strnlen(rest.data(), std::min(nl, rest.size())));
	std::string_view content = nl == rest.npos ? std::string_view{} : rest.substr(nl + 1);
	if (command.size() >= sizeof(want.szCommand))
		return 0;
	std::memcpy(want.szCommand, command.data(), command.size());

	qelo::fuzz::PutFile(kCrontab, content.data(), content.size());
	CheckRead(command.c_str());

	std::string before = qelo::fuzz::GetFile(kCrontab);
	if (QELOScheduleSet(&want) != 0) {
		Require(qelo::fuzz::GetFile(kCrontab) == before,
		        "a refused schedule changed the file");
		return 0;
	}
	std::string after = qelo::fuzz::GetFile(kCrontab);
	auto diff = qelo::fuzz::DiffLines(before, after);
	/* Nothing changes when the command's line already read so. */
	Require(diff.added.size() <= 1 && diff.removed.size() <= diff.added.size(),
	        "more than one line changed");
	if (!diff.added.empty())
		Require(diff.added[0].find(command) != std::string_view::npos,
		        "the line lacks its command");
	if (!diff.added.empty() && diff.removed.empty())
		Require(after.ends_with(diff.added[0]), "a new line not at the end");

	/* The command is the rest of the line after "root" and its separating
	 * blanks, so one that starts with a blank reads back without it. */
	if (command.empty() || std::isspace(static_cast<unsigned char>(command[0])))
		return 0;
	QELOSCHEDULE got{};
	Require(QELOScheduleGet(command.c_str(), &got) == 1, "the schedule written is not read");
	bool once = want.iHourStep == 0 || want.iHourStart == want.iHourEnd;
	Require(got.uWeekDayMask == (want.uWeekDayMask & 0x7F) &&
	                got.iHourStart == want.iHourStart &&
	                got.iHourEnd == (once ? want.iHourStart : want.iHourEnd) &&
	                got.iHourStep == (once ? 0 : want.iHourStep) && got.iMinute == want.iMinute,
	        "the schedule read back differs");
	Require(std::strncmp(got.szCommand, command.c_str(), sizeof(got.szCommand)) == 0 ||
	                std::string_view(got.szCommand) == command + "\n",
	        "the command read back differs");
	return 0;
}
