/* Fuzz target: the base64 decoder.
 *
 * Input: any bytes, decoded as a text. Besides crashes and sanitizer
 * reports (the output buffers are exactly as large as the capacity given)
 * it checks that the decoder never writes past the capacity, that a
 * smaller capacity gets a prefix of the full result, that a text called
 * well-formed decodes to three bytes a group less its padding, and that
 * the same bytes taken as data come back unchanged from the encoder and
 * the decoder. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "slib/str.h"

namespace
{

void Check(bool ok, const char *what)
{
	if (!ok) {
		std::fprintf(stderr, "base64_fuzz: %s\n", what);
		std::abort();
	}
}

/* Decodes into a buffer of exactly cap bytes; *out receives it. */
int Decode(const char *text, int len, int cap, std::unique_ptr<unsigned char[]> &out, int *n)
{
	out.reset(new unsigned char[size_t(cap)]);
	*n = cap;
	return Base64Decode(text, len, cap ? out.get() : nullptr, n);
}

/* The encoder stops at a group of three whose first byte is 0. */
bool EncodesWhole(const uint8_t *data, size_t size)
{
	for (size_t i = 0; i < size; i += 3) {
		if (data[i] == 0)
			return false;
	}
	return size <= 1533;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const char *text = reinterpret_cast<const char *>(data);
	const int len = int(size);

	std::unique_ptr<unsigned char[]> full;
	int n = 0;
	int ok = Decode(text, len, len, full, &n);
	Check(ok == 0 || ok == 1, "result is 0 or 1");
	Check(n >= 0 && n <= (len + 3) / 4 * 3, "length within three bytes a group");
	if (ok) {
		int pads = int(std::count(text + std::max(0, len - 2), text + len, '='));
		Check(len % 4 == 0, "well-formed text is whole groups");
		Check(n == len / 4 * 3 - pads, "well-formed length");
	}

	const int cap = size ? data[0] % (n + 1) : 0;
	std::unique_ptr<unsigned char[]> part;
	int m = 0;
	Check(Decode(text, len, cap, part, &m) == ok, "capacity does not change the verdict");
	Check(m == std::min(cap, n), "capacity bounds the length");
	Check(std::memcmp(part.get(), full.get(), size_t(m)) == 0, "a prefix of the full result");

	if (EncodesWhole(data, size)) {
		const char *encoded = SzBase64EncodeOneLine(data, len);
		Check(encoded != nullptr, "encodes");
		int elen = int(std::strlen(encoded));
		std::unique_ptr<unsigned char[]> back;
		int b = 0;
		Check(Decode(encoded, elen, len, back, &b) == 1, "encoded text is well-formed");
		Check(b == len && std::memcmp(back.get(), data, size) == 0, "round trip");
	}
	return 0;
}
