#include "qelo/user.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <shadow.h>
#include <string>
#include <strings.h>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "slib/str.h"
#include "user_internal.h"

namespace
{
constexpr char kSrc[] = "user_db_get";

/* The privilege and mail of a misc line. -1 with ERR_BAD_RECORD when the
 * line holds no ':'. */
int ParseMisc(const std::string &line, int *privilege, std::string *mail)
{
	size_t c1 = line.find(':');
	if (c1 == std::string::npos)
		return SLIB_FAIL(ERR_BAD_RECORD);
	*privilege = std::atoi(line.c_str() + c1 + 1);
	size_t c2 = line.find(':', c1 + 1);
	mail->assign(c2 == std::string::npos ? "" : line.substr(c2 + 1));
	return 0;
}

} // namespace

int QELOUserDBGet(PQELOUSERDB pDb, const char *szKey, PQELOUSER *ppUser) noexcept
{
	if (!pDb || !szKey || !ppUser)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::string line;
	if (qelo::CacheTextGet(pDb->pPWDName, szKey, &line) != 0)
		return SLIB_FAIL(qelo::CacheMissCode(pDb->iCacheErr, ERR_NO_SUCH_USER));
	void *pw_buf = nullptr;
	uint32_t cb_pw = 0;
	if (QELOUserDBUnpackPasswd(line.c_str(), &pw_buf, &cb_pw) != 0)
		return -1;
	slib::MallocPtr<void> pw_hold(pw_buf);
	const auto *pw = static_cast<const struct passwd *>(pw_buf);
	const int uid = static_cast<int>(pw->pw_uid), gid = static_cast<int>(pw->pw_gid);

	if (std::strchr(pw->pw_name, '\\'))
		return QELOUserAlloc(ppUser, pw->pw_name, nullptr, uid, gid, pw->pw_gecos,
		                     pw->pw_dir, pw->pw_shell, -1, 0, nullptr,
		                     qelo::kUserDomainPrivilege);

	std::string shadow_line;
	if (qelo::CacheTextGet(pDb->pPWDShadow, szKey, &shadow_line) != 0)
		return -1;
	void *sp_buf = nullptr;
	uint32_t cb_sp = 0;
	if (QELOUserDBUnpackShadow(shadow_line.c_str(), &sp_buf, &cb_sp) != 0)
		return -1;
	slib::MallocPtr<void> sp_hold(sp_buf);
	const auto *sp = static_cast<const struct spwd *>(sp_buf);

	int privilege = 0;
	std::string mail, misc;
	if (strcasecmp(szKey, "admin") == 0) {
		privilege = qelo::kUserAdminPrivilege;
	} else if (qelo::CacheTextGet(pDb->pPWDQeloser, szKey, &misc) == 0) {
		if (ParseMisc(misc, &privilege, &mail) != 0)
			return -1;
	} else if (SLIBErrGet() != ERR_NOT_FOUND) {
		return -1;
	}
	size_t cb_gecos = std::strlen(pw->pw_gecos) + 1;
	slib::MallocPtr<char> gecos(static_cast<char *>(std::malloc(cb_gecos)));
	if (!gecos)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	if (SLIBStrDecodeColon(pw->pw_gecos, gecos.get(), static_cast<int>(cb_gecos)) < 0)
		return -1;
	int no_change = sp->sp_max <= sp->sp_min ? 1 : 0;
	return QELOUserAlloc(ppUser, pw->pw_name, sp->sp_pwdp, uid, gid, gecos.get(), pw->pw_dir,
	                     pw->pw_shell, static_cast<int>(sp->sp_expire), no_change,
	                     mail.empty() ? nullptr : mail.c_str(), privilege);
}
