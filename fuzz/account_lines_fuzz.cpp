/* Fuzz target: the lines of the account files, "/etc/passwd", "/etc/shadow"
 * and "/etc/group", as the user and group stores unpack them.
 *
 * Input: one line (any bytes up to a NUL). It is unpacked as each of the
 * three kinds; an accepted line must give a block whose texts all lie inside
 * it, none holding the field separator. A passwd entry packed again must
 * unpack to the same entry (the password field is always "x" in the file),
 * and a group record must hold no empty member and no "nobody". */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <shadow.h>
#include <string>
#include <string_view>

#include "qelo/group.h"
#include "qelo/user.h"
#include "sandbox.h"

using qelo::fuzz::Require;

namespace
{

void RequireInside(const char *text, const void *block, uint32_t size, bool member = false)
{
	const char *lo = static_cast<const char *>(block);
	Require(text != nullptr && text >= lo && text < lo + size, "a text outside its block");
	size_t len = strnlen(text, size_t(lo + size - text));
	Require(text + len < lo + size, "a text not ended inside its block");
	Require(std::memchr(text, ':', len) == nullptr, "a field holds its separator");
	Require(!member || std::memchr(text, ',', len) == nullptr, "a member holds a comma");
}

void CheckPasswd(const char *line)
{
	void *buf = nullptr;
	uint32_t cb = 0;
	if (QELOUserDBUnpackPasswd(line, &buf, &cb) != 0) {
		std::free(buf);
		return;
	}
	const auto *pw = static_cast<const struct passwd *>(buf);
	for (const char *text :
	     {pw->pw_name, pw->pw_passwd, pw->pw_gecos, pw->pw_dir, pw->pw_shell})
		RequireInside(text, buf, cb);
	Require(*pw->pw_name != '\0', "an entry without a name");

	PQELOUSER user = nullptr;
	char *packed = nullptr;
	uint32_t cbPacked = 0;
	if (QELOUserAlloc(&user, pw->pw_name, "", int(pw->pw_uid), int(pw->pw_gid), pw->pw_gecos,
	                  pw->pw_dir, pw->pw_shell, 0, 0, "", 0) == 0 &&
	    QELOUserDBPack(user, &packed, &cbPacked) > 0) {
		void *again = nullptr;
		uint32_t cbAgain = 0;
		Require(QELOUserDBUnpackPasswd(packed, &again, &cbAgain) == 0,
		        "a packed entry does not unpack");
		const auto *pw2 = static_cast<const struct passwd *>(again);
		Require(std::strcmp(pw2->pw_name, pw->pw_name) == 0 &&
		                std::strcmp(pw2->pw_passwd, "x") == 0 &&
		                pw2->pw_uid == pw->pw_uid && pw2->pw_gid == pw->pw_gid &&
		                std::strcmp(pw2->pw_gecos, pw->pw_gecos) == 0 &&
		                std::strcmp(pw2->pw_dir, pw->pw_dir) == 0 &&
		                std::strcmp(pw2->pw_shell, pw->pw_shell) == 0,
		        "a packed entry unpacks differently");
		std::free(again);
	}
	std::free(packed);
	QELOUserFree(user);
	std::free(buf);
}

void CheckShadow(const char *line)
{
	void *buf = nullptr;
	uint32_t cb = 0;
	if (QELOUserDBUnpackShadow(line, &buf, &cb) == 0) {
		const auto *sp = static_cast<const struct spwd *>(buf);
		RequireInside(sp->sp_namp, buf, cb);
		RequireInside(sp->sp_pwdp, buf, cb);
		Require(*sp->sp_namp != '\0', "an entry without a name");
	}
	std::free(buf);
}

void CheckGroup(const char *line)
{
	PQELOGROUP group = QELOGroupAlloc(line);
	if (!group)
		return;
	Require(group->cbAlloc > 0, "a record without its size");
	uint32_t cb = uint32_t(group->cbAlloc);
	RequireInside(group->szName, group, cb);
	Require(*group->szName != '\0', "a group without a name");
	for (char **member = group->ppszMember; *member; member++) {
		RequireInside(*member, group, cb, true);
		Require(**member != '\0' && std::strcmp(*member, "nobody") != 0,
		        "an empty member or nobody kept");
	}
	QELOGroupFree(group);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string line(reinterpret_cast<const char *>(data), size);
	CheckPasswd(line.c_str());
	CheckShadow(line.c_str());
	CheckGroup(line.c_str());
	return 0;
}
