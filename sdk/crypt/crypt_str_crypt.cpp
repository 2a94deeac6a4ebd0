/* The string scrambler: a three-table rotor machine keyed by a DES crypt. */
#include "qelo/crypt.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <crypt.h>
#include <syslog.h>

#include "slibi/fail.h"
#include "toolkit/paths.h"
#include "toolkit/raii.h"
#include "slib/file.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "crypt_str_crypt";

/* The seed's starting value of the classic machine, so that peers read our
 * secrets and we theirs. (The key material's last byte is 0, so the first
 * seed loop ends on 12 whatever the start; the value is kept all the same.) */
constexpr uint32_t kSeedStart = 123;
constexpr int kKeyLength = 13; /* 12 characters of the crypt and a zero */
constexpr int kCryptLength = 13;
constexpr int kSettingSize = 128;

struct Tables {
	unsigned char rotor[256];
	unsigned char inverse[256];
	unsigned char reflector[256];
};

/* Reads one setting, from the live settings and else the factory defaults.
 * 0, or -1 with ERR_NOT_FOUND or the reader's code; logs the key, not the
 * value. */
int ReadSetting(const char *key, char *buf)
{
	for (const char *path : {slib::kQeloInfo, slib::kQeloInfoDefaults}) {
		int rc = SLIBFileGetKeyValue(path, key, buf, kSettingSize, 0);
		if (rc > 0)
			return 0;
		if (rc < 0 && SLIBErrGet() != ERR_OPEN_FAILED && SLIBErrGet() != ERR_NO_SUCH_FILE) {
			slib::SLIBILog(LOG_ERR,
			               "%s %s(%d): reading [%s] from %s failed, qeloerr=0x%04X",
			               kSrc, __func__, __LINE__, key, path, SLIBErrGet());
			return -1;
		}
	}
	slib::SLIBILog(LOG_ERR, "%s %s(%d): setting [%s] is missing", kSrc, __func__, __LINE__,
	               key);
	return SLIB_FAIL(ERR_NOT_FOUND);
}

bool IsSaltChar(char c)
{
	return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
	       (c >= 'a' && c <= 'z');
}

/* The 13 bytes of key material: the crypt of the pass phrase and salt of
 * the settings, cut to 12 characters. A crypt that fails may return NULL or
 * a failure token such as "*0"; only a traditional DES result of 13
 * characters led by the salt is taken. */
int MakeKey(unsigned char *key)
{
	char phrase[kSettingSize], salt[kSettingSize];
	int rc = ReadSetting(QELO_CRYPT_KEY_PASSPHRASE, phrase);
	if (rc == 0)
		rc = ReadSetting(QELO_CRYPT_KEY_SALT, salt);
	if (rc == 0 &&
	    (!*phrase || std::strlen(salt) != 2 || !IsSaltChar(salt[0]) || !IsSaltChar(salt[1]))) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): malformed scrambler settings", kSrc, __func__,
		               __LINE__);
		rc = SLIB_FAIL(ERR_BAD_RECORD);
	}
	if (rc == 0) {
		slib::MallocPtr<crypt_data> data{
		        static_cast<crypt_data *>(std::calloc(1, sizeof(crypt_data)))};
		const char *hash = data ? crypt_r(phrase, salt, data.get()) : nullptr;
		if (!hash || std::strlen(hash) != kCryptLength ||
		    std::strncmp(hash, salt, 2) != 0) {
			slib::SLIBILog(LOG_ERR, "%s %s(%d): crypt failed", kSrc, __func__,
			               __LINE__);
			rc = SLIB_FAIL(ERR_SYSTEM);
		} else {
			std::memcpy(key, hash, kKeyLength - 1);
			key[kKeyLength - 1] = 0;
		}
		if (data)
			explicit_bzero(data.get(), sizeof(crypt_data));
	}
	explicit_bzero(phrase, sizeof phrase);
	return rc;
}

/* Builds the rotor, its inverse and the reflector from the key material,
 * step for step as the classic machine does, wrapping 32-bit arithmetic
 * included. The reflector's 0 marks a value not yet paired and is also the
 * partner 0; the pairing never needs the two apart (see the loop). */
void StrCryptTableInit(const unsigned char *key, Tables *t)
{
	std::memset(t, 0, sizeof *t);
	uint32_t seed = kSeedStart;
	for (int i = 0; i < kKeyLength; i++)
		seed = seed * key[i] + static_cast<uint32_t>(i);
	for (int i = 0; i < 256; i++)
		t->rotor[i] = static_cast<unsigned char>(i);
	for (int i = 0; i < 256; i++) {
		int k = 255 - i;
		seed = 5 * seed + key[i % kKeyLength];
		/* The remainder takes the sign of the seed read as signed. */
		int32_t r = static_cast<int32_t>(seed) % 65521;
		int ic = (r & 255) % (k + 1);
		unsigned char tmp = t->rotor[k];
		t->rotor[k] = t->rotor[ic];
		t->rotor[ic] = tmp;
		/* Values above k are paired already and an unpaired k always has
		 * an unpaired partner below it, so k is not 0 here. */
		if (t->reflector[k] != 0)
			continue;
		ic = static_cast<int>((static_cast<uint32_t>(r) >> 8) & 255) % k;
		while (t->reflector[ic] != 0)
			ic = (ic + 1) % k;
		t->reflector[k] = static_cast<unsigned char>(ic);
		t->reflector[ic] = static_cast<unsigned char>(k);
	}
	for (int i = 0; i < 256; i++)
		t->inverse[t->rotor[i]] = static_cast<unsigned char>(i);
}

} // namespace

int QELOStrCrypt(const char *szIn, char *szOut, int cbOut) noexcept
{
	if (!szIn || !szOut) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): wrong parameters", kSrc, __func__, __LINE__);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	size_t n = std::strlen(szIn);
	if (cbOut <= 0 || static_cast<size_t>(cbOut) <= n) {
		slib::SLIBILog(LOG_ERR, "%s %s(%d): iLen is not enough!!", kSrc, __func__,
		               __LINE__);
		return SLIB_FAIL(ERR_BUFFER_TOO_SMALL);
	}
	std::memset(szOut, 0, cbOut);

	unsigned char key[kKeyLength];
	Tables t;
	if (MakeKey(key) != 0)
		return -1;
	StrCryptTableInit(key, &t);
	explicit_bzero(key, sizeof key);

	unsigned p = 0, q = 0;
	for (size_t i = 0; i < n; i++) {
		unsigned x = static_cast<unsigned char>(szIn[i]);
		unsigned v = t.rotor[(x + p) & 255];
		v = t.reflector[(v + q) & 255];
		v = t.inverse[(v - q) & 255];
		szOut[i] = static_cast<char>((v - p) & 255);
		if (++p == 256) {
			p = 0;
			q = (q + 1) & 255;
		}
	}
	explicit_bzero(&t, sizeof t);
	return 0;
}
