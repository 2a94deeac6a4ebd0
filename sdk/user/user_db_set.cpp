/* Creating or replacing one user in the store. */
#include "qelo/user.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "qelo/encoding.h"
#include "internal/log.h"
#include "slib/str.h"
#include "user_internal.h"
#include "toolkit/paths.h"

namespace
{
constexpr char kSrc[] = "user_db_set";
constexpr char kNoHash[] = "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX";

/* 32 upper-case hexadecimal digits of a 16-byte hash; 32 'X' (no hash)
 * when the hash function refuses the password. */
std::string HashText(int (*hash)(const char *, unsigned char *, int), const char *password)
{
	unsigned char raw[64];
	if (hash(password, raw, sizeof raw) != 0)
		return kNoHash;
	char text[33];
	for (int i = 0; i < 16; i++)
		std::snprintf(text + 2 * i, 3, "%02X", raw[i]);
	return text;
}

/* The lines of one user, all made before any record changes. */
struct Lines {
	std::string passwd, misc, shadow, smb;
};

struct Old {
	PQELOUSER user = nullptr;
	bool has_smb = false;
	std::string lm, nt;
	~Old() { QELOUserFree(user); }
};

int ReadOld(PQELOUSERDB db, const char *key, Old *old)
{
	if (QELOUserDBGet(db, key, &old->user) != 0)
		return SLIB_FAIL(ERR_NO_SUCH_USER);
	std::string smb;
	if (qelo::CacheTextGet(db->pPWDSMB, key, &smb) != 0)
		return SLIBErrGet() == ERR_NOT_FOUND ? 0 : -1;
	std::string_view f[7];
	if (qelo::USERISplit(smb, f, 7) != 7)
		return SLIB_FAIL(ERR_BAD_RECORD);
	old->has_smb = true;
	old->lm = f[2].substr(0, 32);
	old->nt = f[3].substr(0, 32);
	return 0;
}

/* The passwd line; an empty home folder defaults to one under the homes
 * root, and the colons of the gecos text are encoded so that the line keeps
 * its fields. */
int PasswdLine(const QELOUSER &u, std::string *out)
{
	std::string home = u.szHomeDir && *u.szHomeDir
	                           ? std::string(u.szHomeDir)
	                           : std::string(slib::kUserHomeRoot) + "/" + u.szName;
	std::string gecos;
	if (u.szGecos) {
		size_t cb = 2 * std::strlen(u.szGecos) + 1;
		slib::MallocPtr<char> buf(static_cast<char *>(std::malloc(cb)));
		if (!buf)
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		if (SLIBStrEncodeColon(u.szGecos, buf.get(), static_cast<int>(cb)) < 0)
			return -1;
		gecos = buf.get();
	}
	QELOUSER packed = u;
	packed.szHomeDir = home.data();
	packed.szGecos = u.szGecos ? gecos.data() : nullptr;
	char *line = nullptr;
	uint32_t cb_line = 0;
	int n = QELOUserDBPack(&packed, &line, &cb_line);
	slib::MallocPtr<char> line_hold(line);
	if (n < 0)
		return -1;
	out->assign(line, static_cast<size_t>(n - 1));
	return 0;
}

std::string MiscLine(const QELOUSER &u)
{
	return std::string(u.szName) + ":" + std::to_string(u.privilege) + ":" +
	       (u.szMail ? u.szMail : "");
}

/* The crypt text of a changed password, salted as the old one was when
 * that is an MD5 crypt text; an unchanged one is already the crypt text. */
int CryptText(const char *password, const Old *old, bool changed, std::string *out)
{
	*out = password;
	if (!changed)
		return 0;
	const char *salt = old && std::strncmp(old->user->szPasswd, "$1$", 3) == 0 &&
	                                   QELOUserIsPasswdMD5Encrypt(old->user->szPasswd)
	                           ? old->user->szPasswd
	                           : "";
	const char *result = SzSDKIWrapMD5Encrypt(password, salt);
	if (!result) {
		QELO_LOG(LOG_ERR, "SzSDKIWrapMD5Encrypt failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	*out = result;
	return 0;
}

std::string ShadowLine(const QELOUSER &u, const std::string &crypted, time_t now)
{
	char shadow[64];
	int min = u.bNoPasswdChange == 1 ? 100000 : 0;
	if (u.expire < 0)
		std::snprintf(shadow, sizeof shadow,
		              ":%ld:%d:%d:7:::", static_cast<long>(now / 86400), min, 99999);
	else
		std::snprintf(shadow, sizeof shadow,
		              ":%ld:%d:%d:7::%d:", static_cast<long>(now / 86400), min, 99999,
		              u.expire);
	return std::string(u.szName) + ":" + crypted + shadow;
}

std::string SmbLine(const QELOUSER &u, const char *password, const Old *old, bool changed,
                    time_t now)
{
	std::string lm, nt;
	if (changed) {
		lm = HashText(QELOEncodingSmbLmHash, password);
		nt = HashText(QELOEncodingSmbMd4Hash, password);
	} else if (old->has_smb) {
		lm = old->lm;
		nt = old->nt;
	} else {
		/* Only the crypt text is known: no hash can be made from it. */
		lm = nt = kNoHash;
	}
	char tail[64];
	std::snprintf(tail, sizeof tail, ":[U          ]:LCT-%08X:", static_cast<unsigned>(now));
	return std::string(u.szName) + ":" + std::to_string(u.uid) + ":" + lm + ":" + nt + tail;
}

int MakeLines(const QELOUSER &u, const Old *old, Lines *out)
{
	const char *password = u.szPasswd ? u.szPasswd : "";
	if (PasswdLine(u, &out->passwd) != 0)
		return -1;
	out->misc = MiscLine(u);

	/* The crypt text read back earlier keeps the password as it is. */
	bool changed = !old || std::strcmp(password, old->user->szPasswd) != 0;
	std::string crypted;
	if (CryptText(password, old, changed, &crypted) != 0)
		return -1;
	time_t now = time(nullptr);
	out->shadow = ShadowLine(u, crypted, now);
	out->smb = SmbLine(u, password, old, changed, now);
	return 0;
}

/* Whether the user with this uid is one of the reserved accounts. */
bool Reserved(int uid)
{
	unsigned limit = QELOUserIsGuestSupport() ? 1025 : 1024;
	return static_cast<unsigned>(uid) <= limit;
}

int Store(PQELOUSERDB db, const char *key, const Lines &lines, int uid, bool uid_record)
{
	if (qelo::CacheTextSet(db->pPWDName, key, lines.passwd) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDName %s failed. qeloerr=0x%04X", key,
		         SLIBErrGet());
		return -1;
	}
	char uid_key[16];
	std::snprintf(uid_key, sizeof uid_key, "%06d", uid);
	if (uid_record && QELOBDbSet(db->pPWDUID, uid_key, std::strlen(uid_key) + 1, key,
	                             std::strlen(key) + 1) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDUID failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (qelo::CacheTextSet(db->pPWDQeloser, key, lines.misc) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDQeloser failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (qelo::CacheTextSet(db->pPWDShadow, key, lines.shadow) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDShadow failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	if (qelo::CacheTextSet(db->pPWDSMB, key, lines.smb) != 0) {
		QELO_LOG(LOG_ERR, "QELOBDbSet pPWDSMB failed. qeloerr=0x%04X", SLIBErrGet());
		return -1;
	}
	return 0;
}

/* The texts of a record that would break the fields or lines of the
 * files it is written to. */
int CheckRecord(const QELOUSER &u)
{
	if (!QELOUserIsValidName(u.szName))
		return SLIB_FAIL(ERR_USER_RECORD);
	for (const char *t : {u.szGecos, u.szHomeDir, u.szShell, u.szMail}) {
		if (qelo::USERIHasLineBreak(t))
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	for (const char *t : {u.szHomeDir, u.szShell}) {
		if (t && std::strchr(t, ':'))
			return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	return 0;
}

/* The user a change replaces, read under its old key; the new key is
 * held by no other stored user. */
int ReadReplaced(PQELOUSERDB db, const char *key, const char *old_key_in, int cb_old_key,
                 std::string *old_key, Old *old)
{
	if (!old_key_in) {
		if (QELOUserDBCheckExists(db, key, static_cast<int>(std::strlen(key)), nullptr, 0))
			return SLIB_FAIL(ERR_USER_EXISTS);
		return 0;
	}
	old_key->assign(old_key_in, ::strnlen(old_key_in, cb_old_key < 0 ? 0 : cb_old_key));
	if (ReadOld(db, old_key->c_str(), old) != 0)
		return -1;
	/* A rename onto another stored user would merge the two. */
	if (*old_key != key &&
	    QELOUserDBCheckExists(db, key, static_cast<int>(std::strlen(key)), nullptr, 0))
		return SLIB_FAIL(ERR_USER_EXISTS);
	return 0;
}

/* A record never holds a NULL text (QELOUserAlloc): an empty one asks
 * for the default as NULL does. */
void FillDefaults(QELOUSER *u)
{
	if (!u->szShell || !*u->szShell)
		u->szShell = const_cast<char *>(qelo::kUserDefaultShell);
	if (!u->szPasswd)
		u->szPasswd = const_cast<char *>("");
	if (!u->szMail)
		u->szMail = const_cast<char *>("");
}

/* A reserved account keeps its name and its uid record. */
int UidRecord(const Old *old, const std::string &old_key, const char *key, bool *uid_record)
{
	*uid_record = true;
	if (old && Reserved(old->user->uid)) {
		if (old_key != key)
			return SLIB_FAIL(ERR_USER_NOT_DELETABLE);
		*uid_record = false;
	}
	return 0;
}

/* The user's records in place of the old ones (old_key NULL: none), as
 * one change of the store. */
int Replace(PQELOUSERDB db, const char *old_key, const char *key, const Lines &lines, int uid,
            bool uid_record)
{
	qelo::UserCacheRef r(db);
	if (qelo::CacheBeginChange(qelo::kUserCache, r.ref) != 0)
		return -1;
	if (old_key && uid_record && QELOUserDBDelete(db, old_key) != 0)
		return -1;
	if (Store(db, key, lines, uid, uid_record) != 0)
		return -1;
	qelo::CacheRemovedSet(&db->pRemoved, key, false);
	return 0;
}

} // namespace

int QELOUserDBSet(PQELOUSERDB pDb, const char *szOldKey, int cbOldKey, PQELOUSER pUser) noexcept
{
	if (!pDb || !pUser)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	if (CheckRecord(*pUser) != 0)
		return -1;
	char key[qelo::kUserKeySize];
	if (qelo::USERIUpperKey(pUser->szName, key) < 0) {
		QELO_LOG(LOG_ERR, "SLIBUnicodeUTF8StrUpper failed [%s]", pUser->szName);
		return -1;
	}
	Old old;
	std::string old_key;
	if (ReadReplaced(pDb, key, szOldKey, cbOldKey, &old_key, &old) != 0)
		return -1;
	const Old *replaced = szOldKey ? &old : nullptr;
	FillDefaults(pUser);
	Lines lines;
	if (MakeLines(*pUser, replaced, &lines) != 0)
		return -1;
	bool uid_record;
	if (UidRecord(replaced, old_key, key, &uid_record) != 0)
		return -1;
	return Replace(pDb, replaced ? old_key.c_str() : nullptr, key, lines, pUser->uid,
	               uid_record);
}
