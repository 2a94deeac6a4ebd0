#include "qelo/encoding.h"

#include <cstring>
#include <nettle/des.h>

#include "slibi/fail.h"
#include "qelo/conf.h"
#include "slib/unicode.h"

namespace
{
constexpr char kSrc[] = "encoding_smb_lm_hash";

constexpr int kTextSize = 128;
constexpr int kKeyBytes = 14;
constexpr int kHalf = 7;
constexpr int kHashSize = 16;
constexpr unsigned char kMagic[DES_BLOCK_SIZE] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};

/* Spreads the 56 bits of a half key, most significant first, over 8 bytes
 * of 7 bits each, shifted left past the parity bit (left 0: DES ignores it). */
void ExpandKey(const unsigned char *half, unsigned char *key)
{
	for (int i = 0; i < DES_KEY_SIZE; i++) {
		int bit = 7 * i;
		unsigned word = half[bit / 8] << 8 | (bit / 8 + 1 < kHalf ? half[bit / 8 + 1] : 0);
		key[i] = static_cast<unsigned char>(((word >> (9 - bit % 8)) & 0x7F) << 1);
	}
}

void EncryptMagic(const unsigned char *half, unsigned char *out)
{
	unsigned char key[DES_KEY_SIZE];
	ExpandKey(half, key);
	des_ctx ctx;
	/* The empty password's halves are weak keys: still the published hash. */
	(void) des_set_key(&ctx, key);
	des_encrypt(&ctx, DES_BLOCK_SIZE, out, kMagic);
	explicit_bzero(key, sizeof key);
	explicit_bzero(&ctx, sizeof ctx);
}

/* The password upper-cased in the file services' Windows code page, into a
 * kTextSize buffer. 0, or -1 with the code recorded. */
int ServiceText(const char *password, char *text)
{
	char upper[kTextSize];
	int len = SLIBUnicodeUTF8StrUpper(password, upper, sizeof upper);
	if (len < 0)
		return -1;
	int rc = 0;
	int cp = 0;
	if (len >= kTextSize) {
		rc = SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	} else if (QELOConfCodePageGet(SLIB_CODEPAGE_KIND_WIN, &cp) != 0) {
		rc = -1;
	} else {
		len = SLIBUnicodeStrUTF8ToCP(cp, upper, text, kTextSize);
		if (len < 0)
			rc = -1;
		else if (len >= kTextSize || (*upper && !*text))
			rc = SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	}
	explicit_bzero(upper, sizeof upper);
	return rc;
}

} // namespace

int QELOEncodingSmbLmHash(const char *szPassword, unsigned char *pOut, int cbOut) noexcept
{
	if (!szPassword || !pOut)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (cbOut < kHashSize)
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);

	char text[kTextSize] = "";
	if (ServiceText(szPassword, text) != 0) {
		explicit_bzero(text, sizeof text);
		return -1;
	}
	unsigned char key[kKeyBytes] = {};
	std::memcpy(key, text, strnlen(text, kKeyBytes));
	EncryptMagic(key, pOut);
	EncryptMagic(key + kHalf, pOut + DES_BLOCK_SIZE);
	explicit_bzero(text, sizeof text);
	explicit_bzero(key, sizeof key);
	return 0;
}
