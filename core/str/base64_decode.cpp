/* Strict base64 decoding: tells whether a text is well-formed base64. */
#include "slib/str.h"

namespace
{

/* The value of a character of the standard alphabet, or -1. */
int Sextet(char c)
{
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 26;
	if (c >= '0' && c <= '9')
		return c - '0' + 52;
	if (c == '+')
		return 62;
	if (c == '/')
		return 63;
	return -1;
}

} // namespace

int Base64Decode(const char *szText, int cchText, void *pOut, int *pcbOut) noexcept
{
	if (!pcbOut)
		return 0;
	int capacity = pOut ? *pcbOut : 0;
	int written = 0;
	auto emit = [&](unsigned byte) {
		if (written < capacity)
			static_cast<unsigned char *>(pOut)[written++] =
			        static_cast<unsigned char>(byte);
	};
	if (!szText || cchText < 0) {
		*pcbOut = 0;
		return 0;
	}

	int pos = 0;
	while (cchText - pos >= 2) {
		int n = cchText - pos < 4 ? cchText - pos : 4;
		bool last = pos + n == cchText;
		const char *g = szText + pos;
		int s0 = Sextet(g[0]);
		int s1 = Sextet(g[1]);
		int s2 = n > 2 ? Sextet(g[2]) : -1;
		int s3 = n > 3 ? Sextet(g[3]) : -1;
		if (s0 < 0 || s1 < 0)
			break;
		/* '=' only pads the last group: "x==" or "xx=" at its end. */
		int data_chars = 2;
		if (n == 4 && s2 >= 0 && s3 >= 0)
			data_chars = 4;
		else if (n == 4 && s2 >= 0 && g[3] == '=' && last)
			data_chars = 3;
		else if (n == 4 && g[2] == '=' && g[3] == '=' && last)
			data_chars = 2;
		else if (n == 3 && s2 >= 0)
			data_chars = 3;
		else if (n != 2)
			break;

		emit((s0 << 2) | (s1 >> 4));
		if (data_chars > 2)
			emit(((s1 & 0xF) << 4) | (s2 >> 2));
		if (data_chars > 3)
			emit(((s2 & 0x3) << 6) | s3);
		/* A short last group is decoded but lacks its padding. */
		if (n < 4)
			break;
		pos += 4;
	}
	*pcbOut = written;
	return pos == cchText;
}
