/* Reading a user's Samba hash texts. */
#include "qelo/user.h"

#include <cstring>
#include <string>
#include <string_view>
#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_get_smb_passwd";
constexpr int kHashText = 33; /* 32 hexadecimal digits and the NUL */

void CopyHash(std::string_view field, char *out)
{
	field = field.substr(0, kHashText - 1);
	std::memcpy(out, field.data(), field.size());
	out[field.size()] = '\0';
}

} // namespace

int QELOUserGetSmbPasswd(const char *szName, char *szLM, int cbLM, char *szNT, int cbNT) noexcept
{
	if (!szName || !szLM || !szNT || cbLM != kHashText || cbNT != kHashText)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	char key[qelo::kUserKeySize];
	if (qelo::USERIUpperKey(szName, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed, str=%s", szName);
		return -1;
	}
	/* The Samba lines are built against passwd (each follows its uid's
	 * account): the name tree's check tells when passwd changed. */
	const unsigned trees = 1u << qelo::kUserTreeSmb | 1u << qelo::kUserTreeName;
	return qelo::USERIRead(trees, [&](PQELOUSERDB db) {
		/* Domain users have no Samba line. */
		std::string line;
		if (qelo::CacheTextGet(db->pPWDSMB, key, &line) != 0)
			return SLIBErrGet() == ERR_NOT_FOUND ? SLIB_FAIL(ERR_NO_SUCH_USER) : -1;
		std::string_view f[7];
		if (qelo::USERISplit(line, f, 7) != 7)
			return SLIB_FAIL(ERR_BAD_RECORD);
		CopyHash(f[2], szLM);
		CopyHash(f[3], szNT);
		return 0;
	});
}
