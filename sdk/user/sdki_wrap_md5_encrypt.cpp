#include "user_internal.h"

#include <crypt.h>
#include <cstring>
#include <string>
#include <sys/random.h>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "sdki_wrap_md5_encrypt";
constexpr size_t kMaxSalt = 31;
constexpr int kSaltChars = 8;

/* "$1$" and eight characters from the kernel's random source. */
bool FreshSalt(std::string *salt)
{
	unsigned char bytes[kSaltChars];
	if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
		return false;
	*salt = "$1$";
	for (unsigned char b : bytes)
		salt->push_back(UserSaltChar(b));
	return true;
}

} // namespace

const char *SzSDKIWrapMD5Encrypt(const char *szPassword, const char *szSaltSource) noexcept
{
	if (!szPassword || !szSaltSource)
		return SLIB_FAIL_NULL(ERR_BAD_PARAMETER);
	std::string salt;
	if (!*szSaltSource) {
		if (!FreshSalt(&salt))
			return SLIB_FAIL_NULL(ERR_SYSTEM);
	} else if (std::strncmp(szSaltSource, "$1$", 3) == 0 &&
	           QELOUserIsPasswdMD5Encrypt(szSaltSource)) {
		salt.assign(szSaltSource, ::strnlen(szSaltSource, kMaxSalt));
	} else {
		salt = "$1$";
		salt.append(szSaltSource, ::strnlen(szSaltSource, kMaxSalt - 3));
	}
	const char *result = crypt(szPassword, salt.c_str());
	/* A failure comes back as NULL or as a token such as "*0". */
	if (!result || std::strncmp(result, "$1$", 3) != 0)
		return SLIB_FAIL_NULL(ERR_SYSTEM);
	return result;
}
