/* A passwd line as a C-library passwd entry. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>

#include "core/internal/fail.h"
#include "sdk/internal/log.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_unpack_passwd";
constexpr int kFields = 7;
} // namespace

int QELOUserDBUnpackPasswd(const char *szLine, void **ppBuf, uint32_t *pcbBuf) noexcept
{
	if (!szLine || !ppBuf || !pcbBuf || (*ppBuf && *pcbBuf == 0))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::string_view f[kFields];
	if (qelo::USERISplit(szLine, f, kFields) != kFields)
		return SLIB_FAIL(ERR_BAD_RECORD);
	if (f[0].empty())
		return SLIB_FAIL(ERR_USER_RECORD);
	const int texts[] = {0, 1, 4, 5, 6};
	size_t need = sizeof(struct passwd);
	for (int i : texts)
		need += f[i].size() + 1;
	void *block = *ppBuf;
	if (QELOCheckAndRealloc(&block, pcbBuf, static_cast<uint32_t>(need)) != 0) {
		*ppBuf = block;
		QELO_LOG(LOG_ERR, "QELOCheckAndRealloc() failed! qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	*ppBuf = block;
	std::memset(block, 0, *pcbBuf);
	auto *pw = static_cast<struct passwd *>(block);
	char *out = static_cast<char *>(block) + sizeof(struct passwd);
	char **ptrs[] = {&pw->pw_name, &pw->pw_passwd, &pw->pw_gecos, &pw->pw_dir, &pw->pw_shell};
	for (int k = 0; k < 5; k++) {
		std::string_view t = f[texts[k]];
		std::memcpy(out, t.data(), t.size());
		*ptrs[k] = out;
		out += t.size() + 1;
	}
	pw->pw_uid = static_cast<uid_t>(std::atoi(std::string(f[2]).c_str()));
	pw->pw_gid = static_cast<gid_t>(std::atoi(std::string(f[3]).c_str()));
	return 0;
}
