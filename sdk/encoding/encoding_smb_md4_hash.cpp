/* The NT hash of a password. */
#include "qelo/encoding.h"

#include <cstdint>
#include <cstring>
#include <nettle/md4.h>
#include <syslog.h>

#include "slibi/fail.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "encoding_smb_md4_hash";

/* Units that enter the hash; longer passwords are cut, as stored hashes of
 * this system always were. */
constexpr int kMaxUnits = 127;

/* Decodes one UTF-8 character at s into a code point, advancing s. -1 for
 * anything that is not well-formed UTF-8: a stray or missing continuation
 * byte, an overlong form (C0 80 would otherwise end the password early), a
 * surrogate, or a value beyond U+10FFFF. */
int32_t DecodeOne(const unsigned char *&s)
{
	unsigned char lead = *s++;
	if (lead < 0x80)
		return lead;
	int extra;
	int32_t cp, min;
	if ((lead & 0xE0) == 0xC0) {
		extra = 1, cp = lead & 0x1F, min = 0x80;
	} else if ((lead & 0xF0) == 0xE0) {
		extra = 2, cp = lead & 0x0F, min = 0x800;
	} else if ((lead & 0xF8) == 0xF0) {
		extra = 3, cp = lead & 0x07, min = 0x10000;
	} else {
		return -1;
	}
	for (int i = 0; i < extra; i++, s++) {
		if ((*s & 0xC0) != 0x80)
			return -1;
		cp = cp << 6 | (*s & 0x3F);
	}
	if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
		return -1;
	return cp;
}

/* Fills units with the password's UTF-16 form, at most kMaxUnits of them,
 * each low byte first. The count, or -1 after logging where the password
 * stops being UTF-8 (never the password itself). */
int ToUtf16LE(const char *password, unsigned char *units)
{
	auto s = reinterpret_cast<const unsigned char *>(password);
	int n = 0;
	for (int chars = 0; *s && n < kMaxUnits; chars++) {
		int32_t cp = DecodeOne(s);
		if (cp < 0) {
			slib::SLIBILog(
			        LOG_ERR,
			        "%s:%d Bad UTF-8 character after [%d]-th character of string", kSrc,
			        __LINE__, chars);
			return -1;
		}
		uint16_t pair[2] = {static_cast<uint16_t>(cp), 0};
		int len = 1;
		if (cp >= 0x10000) {
			cp -= 0x10000;
			pair[0] = static_cast<uint16_t>(0xD800 | cp >> 10);
			pair[1] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
			len = 2;
		}
		for (int i = 0; i < len && n < kMaxUnits; i++, n++) {
			units[2 * n] = static_cast<unsigned char>(pair[i]);
			units[2 * n + 1] = static_cast<unsigned char>(pair[i] >> 8);
		}
	}
	return n;
}

} // namespace

int QELOEncodingSmbMd4Hash(const char *szPassword, unsigned char *pOut, int cbOut) noexcept
{
	if (!szPassword || !pOut)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (cbOut < MD4_DIGEST_SIZE)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);

	unsigned char units[2 * kMaxUnits];
	int n = ToUtf16LE(szPassword, units);
	if (n < 0) {
		explicit_bzero(units, sizeof units);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	md4_ctx ctx;
	md4_init(&ctx);
	md4_update(&ctx, 2 * n, units);
	md4_digest(&ctx, MD4_DIGEST_SIZE, pOut);
	/* Neither the password's units nor the digest state outlive the call. */
	explicit_bzero(units, sizeof units);
	explicit_bzero(&ctx, sizeof ctx);
	return 0;
}
