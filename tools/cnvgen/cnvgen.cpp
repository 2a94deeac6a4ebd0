/* Writes the mapping tables of the appliance's "qelo_" converters as .ucm
 * files, for makeconv to compile into the .cnv files that ICU loads from
 * the data folder under ICU_DATA.
 *
 * Each converter takes ICU's own table of a matching code page: every byte
 * sequence that the source converter decodes, marked round trip (|0) or
 * reverse fallback (|3), every code point that it encodes only as a
 * fallback (|1), and the code points that it replaces with its one-byte
 * substitution character instead of the usual one (|2).
 *
 *   cnvgen OUTDIR     writes OUTDIR/<name>.ucm for every converter below
 */
#include <unicode/ucnv.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{

struct Converter {
	const char *name;   /* as the library opens it */
	const char *source; /* ICU converter whose table it takes */
};

/* The PC numbers 2 to 8 are DOS code pages, 9 to 17 Windows ones; the Mac
 * CJK code pages are built on Shift_JIS, EUC-CN, EUC-KR and Big5. */
constexpr Converter kConverters[] = {
        {"qelo_win_english", "cp437"},
        {"qelo_win_greek", "cp737"},
        {"qelo_win_westeuro", "cp850"},
        {"qelo_win_latin2", "cp852"},
        {"qelo_win_turkish", "cp857"},
        {"qelo_win_icelandic", "cp861"},
        {"qelo_win_cyrillic", "cp866"},
        {"qelo_win_japanese", "windows-31j"},
        {"qelo_win_chinsimp", "windows-936"},
        {"qelo_win_korean", "windows-949"},
        {"qelo_win_chintrad", "windows-950"},
        {"qelo_win_easteuro_1250", "windows-1250"},
        {"qelo_win_cyrillic_1251", "windows-1251"},
        {"qelo_win_westeuro_1252", "windows-1252"},
        {"qelo_win_greek_1253", "windows-1253"},
        {"qelo_win_turkish_1254", "windows-1254"},
        {"qelo_mac_eng_euro", "macintosh"},
        {"qelo_mac_greek", "x-mac-greek"},
        {"qelo_mac_turkish", "x-mac-turkish"},
        {"qelo_mac_cyrillic", "x-mac-cyrillic"},
        {"qelo_mac_japanese", "Shift_JIS"},
        {"qelo_mac_chinsimp", "EUC-CN"},
        {"qelo_mac_korean", "EUC-KR"},
        {"qelo_mac_chintrad", "Big5"},
};

struct Mapping {
	UChar32 cp;
	std::string bytes;
	int kind; /* 0 round trip, 1 fallback from Unicode, 2 one-byte substitute,
	           * 3 reverse fallback */

	bool operator<(const Mapping &o) const
	{
		return cp != o.cp ? cp < o.cp : bytes != o.bytes ? bytes < o.bytes : kind < o.kind;
	}
};

/* The one code point that bytes decode to; -1 when they do not decode to
 * exactly one. *truncated tells a lead byte from an unassigned one. */
UChar32 Decode(UConverter *conv, const std::string &bytes, bool *truncated = nullptr)
{
	UChar out[8];
	UErrorCode err = U_ZERO_ERROR;
	int32_t len =
	        ucnv_toUChars(conv, out, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
	if (truncated)
		*truncated = err == U_TRUNCATED_CHAR_FOUND;
	if (U_FAILURE(err) || len < 1)
		return -1;
	UChar32 cp;
	int32_t i = 0;
	U16_NEXT(out, i, len, cp);
	return i == len ? cp : -1;
}

/* The bytes that cp encodes to; empty when it does not encode. */
std::string Encode(UConverter *conv, UChar32 cp)
{
	UChar in[2];
	int32_t in_len = 0;
	U16_APPEND_UNSAFE(in, in_len, cp);
	char out[16];
	UErrorCode err = U_ZERO_ERROR;
	int32_t len = ucnv_fromUChars(conv, out, sizeof out, in, in_len, &err);
	if (U_FAILURE(err) || len < 1)
		return {};
	return std::string(out, static_cast<size_t>(len));
}

/* A multi-byte code page may put a one-byte substitute for some code points
 * that it cannot encode; they are added as |2 mappings and the byte
 * returned (empty when there is none). */
std::string OneByteSubstitutes(UConverter *conv, std::vector<Mapping> &maps)
{
	UErrorCode err = U_ZERO_ERROR;
	ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
	                      &err);
	std::string sub1;
	for (UChar32 cp = 0; cp <= 0x10FFFF; cp++) {
		if (U_IS_SURROGATE(cp))
			continue;
		std::string bytes = Encode(conv, cp);
		if (bytes.size() != 1 || Decode(conv, bytes) == cp)
			continue;
		bool mapped = std::any_of(maps.begin(), maps.end(), [&](const Mapping &m) {
			return m.cp == cp && m.kind != 3;
		});
		if (mapped)
			continue;
		sub1 = bytes;
		maps.push_back({cp, bytes, 2});
	}
	ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
	return sub1;
}

/* "00-7f, 81-9f:1, ..." for the bytes flagged in a state. */
std::string StateLine(const bool (&valid)[256], const bool (&lead)[256])
{
	std::string line;
	for (int b = 0; b < 256;) {
		if (!valid[b]) {
			b++;
			continue;
		}
		int e = b;
		while (e + 1 < 256 && valid[e + 1] && lead[e + 1] == lead[b])
			e++;
		char part[32];
		if (e == b)
			std::snprintf(part, sizeof part, "%x", b);
		else
			std::snprintf(part, sizeof part, "%x-%x", b, e);
		line += (line.empty() ? "" : ", ") + std::string(part) + (lead[b] ? ":1" : "");
		b = e + 1;
	}
	return line;
}

std::string Hex(const std::string &bytes)
{
	std::string out;
	for (unsigned char c : bytes) {
		char part[8];
		std::snprintf(part, sizeof part, "\\x%02X", c);
		out += part;
	}
	return out;
}

bool Write(const Converter &c, const std::string &dir)
{
	UErrorCode err = U_ZERO_ERROR;
	UConverter *conv = ucnv_open(c.source, &err);
	if (U_FAILURE(err)) {
		std::fprintf(stderr, "cnvgen: cannot open %s: %s\n", c.source, u_errorName(err));
		return false;
	}
	ucnv_setFromUCallBack(conv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
	ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
	ucnv_setFallback(conv, true);
	int max_bytes = ucnv_getMaxCharSize(conv);

	std::vector<Mapping> maps;
	bool single[256] = {}, lead[256] = {}, trail[256] = {}, no_lead[256] = {};
	auto add_decoded = [&](const std::string &bytes, UChar32 cp) {
		maps.push_back({cp, bytes, Encode(conv, cp) == bytes ? 0 : 3});
	};
	for (int b = 0; b < 256; b++) {
		std::string one(1, static_cast<char>(b));
		bool truncated = false;
		UChar32 cp = Decode(conv, one, &truncated);
		if (truncated && max_bytes > 1) {
			lead[b] = true;
			single[b] = true;
			for (int t = 0; t < 256; t++) {
				std::string two = one + static_cast<char>(t);
				if (UChar32 cp2 = Decode(conv, two); cp2 >= 0) {
					add_decoded(two, cp2);
					trail[t] = true;
				}
			}
		} else {
			single[b] = true;
			if (cp >= 0)
				add_decoded(one, cp);
		}
	}
	icu::UnicodeSet set;
	ucnv_getUnicodeSet(conv, set.toUSet(), UCNV_ROUNDTRIP_AND_FALLBACK_SET, &err);
	for (int32_t r = 0; r < set.getRangeCount(); r++) {
		for (UChar32 cp = set.getRangeStart(r); cp <= set.getRangeEnd(r); cp++) {
			std::string bytes = Encode(conv, cp);
			if (!bytes.empty() && Decode(conv, bytes) != cp)
				maps.push_back({cp, bytes, 1});
		}
	}
	char sub[8];
	int8_t sub_len = sizeof sub;
	ucnv_getSubstChars(conv, sub, &sub_len, &err);
	std::string sub1 = sub_len > 1 ? OneByteSubstitutes(conv, maps) : "";
	ucnv_close(conv);
	if (U_FAILURE(err)) {
		std::fprintf(stderr, "cnvgen: %s: %s\n", c.source, u_errorName(err));
		return false;
	}
	std::sort(maps.begin(), maps.end());

	std::ofstream out(dir + "/" + c.name + ".ucm");
	out << "# " << c.name << ": the mapping of ICU's " << c.source << "\n"
	    << "<code_set_name>               \"" << c.name << "\"\n"
	    << "<mb_cur_max>                  " << max_bytes << "\n"
	    << "<mb_cur_min>                  1\n"
	    << "<uconv_class>                 \"" << (max_bytes > 1 ? "MBCS" : "SBCS") << "\"\n"
	    << "<subchar>                     " << Hex(std::string(sub, sub_len)) << "\n"
	    << "<icu:charsetFamily>           \"ASCII\"\n";
	if (!sub1.empty())
		out << "<subchar1>                    " << Hex(sub1) << "\n";
	if (max_bytes > 1) {
		out << "<icu:state>                   " << StateLine(single, lead) << "\n"
		    << "<icu:state>                   " << StateLine(trail, no_lead) << "\n";
	}
	out << "CHARMAP\n";
	for (const Mapping &m : maps) {
		char cp[16];
		std::snprintf(cp, sizeof cp, "<U%04X>", static_cast<unsigned>(m.cp));
		out << cp << " " << Hex(m.bytes) << " |" << m.kind << "\n";
	}
	out << "END CHARMAP\n";
	out.close();
	if (!out) {
		std::fprintf(stderr, "cnvgen: cannot write %s.ucm\n", c.name);
		return false;
	}
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: cnvgen OUTDIR\n");
		return 2;
	}
	for (const Converter &c : kConverters) {
		if (!Write(c, argv[1]))
			return 1;
	}
	return 0;
}
