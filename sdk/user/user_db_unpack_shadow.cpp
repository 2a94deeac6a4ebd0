/* A shadow line as a C-library shadow entry. */
#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <shadow.h>
#include <string>

#include "user_internal.h"

namespace
{
constexpr int kFields = 9;

long Number(std::string_view field)
{
	return field.empty() ? -1 : std::atoi(std::string(field).c_str());
}

} // namespace

int QELOUserDBUnpackShadow(const char *szLine, void **ppBuf, uint32_t *pcbBuf) noexcept
{
	std::string_view f[kFields];
	if (qelo::USERIUnpackSplit(szLine, ppBuf, pcbBuf, f, kFields) != 0)
		return -1;
	size_t need = sizeof(struct spwd) + f[0].size() + 1 + f[1].size() + 1;
	if (qelo::USERIUnpackGrow(ppBuf, pcbBuf, need) != 0)
		return -1;
	void *block = *ppBuf;
	auto *sp = static_cast<struct spwd *>(block);
	char *out = static_cast<char *>(block) + sizeof(struct spwd);
	std::memcpy(out, f[0].data(), f[0].size());
	sp->sp_namp = out;
	out += f[0].size() + 1;
	std::memcpy(out, f[1].data(), f[1].size());
	sp->sp_pwdp = out;
	sp->sp_lstchg = Number(f[2]);
	sp->sp_min = Number(f[3]);
	sp->sp_max = Number(f[4]);
	sp->sp_warn = Number(f[5]);
	sp->sp_inact = Number(f[6]);
	sp->sp_expire = Number(f[7]);
	sp->sp_flag = static_cast<unsigned long>(std::atoi(std::string(f[8]).c_str()));
	return 0;
}
