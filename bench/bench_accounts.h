/* Account files of many users for the benchmarks of the user and group
 * stores, written at the stores' fixed paths (inside the sandbox). */
#ifndef BENCH_BENCH_ACCOUNTS_H
#define BENCH_BENCH_ACCOUNTS_H

#include "qelo/user.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qelo::bench
{

/* The four lines of one user "user<i>" (uid 1024 + i), with the keys the
 * store files them under. */
struct Line {
	std::string key, uid_key, passwd, shadow, misc, smb;
};

inline std::vector<Line> MakeLines(int64_t n)
{
	std::vector<Line> lines;
	for (int64_t i = 0; i < n; i++) {
		std::string name = "user" + std::to_string(i), uid = std::to_string(1024 + i);
		char uid_key[32];
		std::snprintf(uid_key, sizeof uid_key, "%06lld", static_cast<long long>(1024 + i));
		std::string upper = "USER" + std::to_string(i);
		lines.push_back(
		        {upper, uid_key,
		         name + ":x:" + uid + ":100:User " + std::to_string(i) +
		                 ":/var/services/homes/" + name + ":/bin/csh",
		         name + ":$1$abcdefgh$G//4keteveJp0qb8z2DxG/:20000:0:99999:7:::",
		         name + ":0:" + name + "@example.com",
		         name + ":" + uid +
		                 ":E52CAC67419A9A224A3B108F3FA6CB6D:8846F7EAEE8FB117AD06BDD830B7586"
		                 "C:[U          ]:LCT-4E2A1C00:"});
	}
	return lines;
}

/* Writes (replaces) a file; aborts the benchmark when it cannot. */
inline void WriteFile(const char *path, const std::string &data)
{
	FILE *fp = std::fopen(path, "w");
	if (!fp || std::fwrite(data.data(), 1, data.size(), fp) != data.size() || std::fclose(fp))
		std::abort();
}

/* The four account files of the users. */
inline void WriteAccounts(const std::vector<Line> &lines)
{
	std::string passwd, shadow, smb,
	        misc = "#$_@UID__INDEX@_$1024$\n# record user misc, format "
	               "\"user_name:user_privilege:user_mail\"\n";
	for (const Line &l : lines) {
		passwd += l.passwd + "\n";
		shadow += l.shadow + "\n";
		misc += l.misc + "\n";
		smb += l.smb + "\n";
	}
	WriteFile(QELO_USER_PASSWD, passwd);
	WriteFile(QELO_USER_SHADOW, shadow);
	WriteFile(QELO_USER_MISC, misc);
	WriteFile(QELO_USER_SMBPASSWD, smb);
}

} // namespace qelo::bench

#endif
