/* The marker of a user dump's complete set: its text and its strict
 * reading. */
#include "user_internal.h"

#include <cstdio>

namespace
{

void Put(std::string *out, const qelo::UserDumpFileId &id)
{
	char buf[96];
	if (!id.present)
		std::snprintf(buf, sizeof buf, " -");
	else
		std::snprintf(buf, sizeof buf, " %ju %ju %jd %jd", id.ino, id.size, id.sec,
		              id.nsec);
	*out += buf;
}

/* Reads a number as Put writes it: digits without a needless leading
 * zero, a '-' in front only where negative allowed. */
bool Number(std::string_view *at, bool negative, uintmax_t *magnitude, bool *minus)
{
	*minus = negative && !at->empty() && at->front() == '-';
	if (*minus)
		at->remove_prefix(1);
	size_t n = 0;
	uintmax_t v = 0;
	while (n < at->size() && (*at)[n] >= '0' && (*at)[n] <= '9') {
		const unsigned digit = static_cast<unsigned>((*at)[n] - '0');
		if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, digit, &v))
			return false;
		n++;
	}
	if (n == 0 || (n > 1 && at->front() == '0') || (*minus && v == 0))
		return false;
	at->remove_prefix(n);
	*magnitude = v;
	return true;
}

bool Signed(std::string_view *at, intmax_t *out)
{
	uintmax_t v = 0;
	bool minus = false;
	if (!Number(at, true, &v, &minus) || v > static_cast<uintmax_t>(INTMAX_MAX))
		return false;
	*out = minus ? -static_cast<intmax_t>(v) : static_cast<intmax_t>(v);
	return true;
}

bool Unsigned(std::string_view *at, uintmax_t *out)
{
	bool minus = false;
	return Number(at, false, out, &minus);
}

bool Skip(std::string_view *at, std::string_view what)
{
	if (at->substr(0, what.size()) != what)
		return false;
	at->remove_prefix(what.size());
	return true;
}

bool Get(std::string_view *at, qelo::UserDumpFileId *id)
{
	if (Skip(at, " -")) {
		*id = {};
		return true;
	}
	qelo::UserDumpFileId got{true};
	if (!Skip(at, " ") || !Unsigned(at, &got.ino) || !Skip(at, " ") ||
	    !Unsigned(at, &got.size) || !Skip(at, " ") || !Signed(at, &got.sec) || !Skip(at, " ") ||
	    !Signed(at, &got.nsec) || got.nsec < 0 || got.nsec > 999999999)
		return false;
	*id = got;
	return true;
}

} // namespace

namespace qelo
{

std::string USERIDumpMarkerText(const UserDumpMarker &marker) noexcept
{
	std::string out;
	for (int i = 0; i < kUserDumpFileCount; i++) {
		out += std::to_string(i);
		Put(&out, marker.from[i]);
		Put(&out, marker.tmp[i]);
		out += "\n";
	}
	return out + "end\n";
}

bool USERIDumpMarkerParse(std::string_view text, UserDumpMarker *marker) noexcept
{
	UserDumpMarker got;
	for (int i = 0; i < kUserDumpFileCount; i++) {
		if (!Skip(&text, std::to_string(i)) || !Get(&text, &got.from[i]) ||
		    !Get(&text, &got.tmp[i]) || !Skip(&text, "\n"))
			return false;
		/* Every file of a complete set has its temporary. */
		if (!got.tmp[i].present)
			return false;
	}
	if (text != "end\n")
		return false;
	*marker = got;
	return true;
}

} // namespace qelo
