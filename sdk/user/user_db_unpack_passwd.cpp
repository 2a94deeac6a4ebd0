/* A passwd line as a C-library passwd entry. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>

#include "user_internal.h"

namespace
{
constexpr int kFields = 7;
} // namespace

int QELOUserDBUnpackPasswd(const char *szLine, void **ppBuf, uint32_t *pcbBuf) noexcept
{
	std::string_view f[kFields];
	if (qelo::USERIUnpackSplit(szLine, ppBuf, pcbBuf, f, kFields) != 0)
		return -1;
	const int texts[] = {0, 1, 4, 5, 6};
	size_t need = sizeof(struct passwd);
	for (int i : texts)
		need += f[i].size() + 1;
	if (qelo::USERIUnpackGrow(ppBuf, pcbBuf, need) != 0)
		return -1;
	void *block = *ppBuf;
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
