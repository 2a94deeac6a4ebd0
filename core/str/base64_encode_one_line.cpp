/* One-line base64 encoding into a static buffer. */
#include "slib/str.h"

#include <cstring>

namespace
{
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kBufferSize = 2048;
/* Four characters a group and the terminating 0. */
constexpr int kMaxGroups = (kBufferSize - 1) / 4;

char g_buffer[kBufferSize];
} // namespace

char *SzBase64EncodeOneLine(const void *pData, int cbData) noexcept
{
	if (!pData)
		return nullptr;
	std::memset(g_buffer, 0, sizeof(g_buffer));

	const auto *in = static_cast<const unsigned char *>(pData);
	char *out = g_buffer;
	/* A group whose first byte is 0 ends the input, so a text with an
	 * overstated length encodes as the text; a 0 inside a group is data
	 * (stored secrets were encoded that way and are compared as such). */
	for (int i = 0, groups = 0; i < cbData && in[i] != 0; i += 3, groups++) {
		if (groups == kMaxGroups) {
			g_buffer[0] = '\0';
			return nullptr;
		}
		int left = cbData - i;
		unsigned b0 = in[i];
		unsigned b1 = left > 1 ? in[i + 1] : 0;
		unsigned b2 = left > 2 ? in[i + 2] : 0;
		*out++ = kAlphabet[b0 >> 2];
		*out++ = kAlphabet[((b0 & 0x3) << 4) | (b1 >> 4)];
		*out++ = left > 1 ? kAlphabet[((b1 & 0xF) << 2) | (b2 >> 6)] : '=';
		*out++ = left > 2 ? kAlphabet[b2 & 0x3F] : '=';
	}
	return g_buffer;
}
