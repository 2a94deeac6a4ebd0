#include "qelo/user.h"

#include <cstring>

#include "slibi/fail.h"

namespace
{
constexpr char kSrc[] = "user_is_passwd_md5_encrypt";
} // namespace

int QELOUserIsPasswdMD5Encrypt(const char *szText) noexcept
{
	if (!szText) {
		SLIBErrSet(ERR_BAD_PARAMETER, kSrc, __LINE__);
		return 0;
	}
	return std::strlen(szText) > 12 && std::strstr(szText, "$1$") ? 1 : 0;
}
