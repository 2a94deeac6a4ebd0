/* Shared by the backup-set functions: the keys of the two records, and the
 * writer of one set's section. */
#ifndef SDK_BACKUP_BACKUP_INTERNAL_H
#define SDK_BACKUP_BACKUP_INTERNAL_H

#include <string>
#include <vector>

#include "qelo/backup.h"

namespace qelo
{

/* The line format of the settings files. */
constexpr char kBkpLineFormat[] = "\t%s=\"%s\"\n";

template <typename Rec>
struct BkpStrKey {
	const char *key;
	char *Rec::*field;
};
template <typename Rec>
struct BkpIntKey {
	const char *key;
	int Rec::*field;
	int absent;
};

/* In the order the keys are written (which decides their bucket order). */
inline constexpr BkpStrKey<QELONETBKPCONF> kNetStrKeys[] = {
        {"bkp_server", &QELONETBKPCONF::szServer},
        {"bkp_ip", &QELONETBKPCONF::szServerIP},
        {"bkp_auth_user", &QELONETBKPCONF::szAuthUser},
        {"server_pass", &QELONETBKPCONF::szServerPass},
        {"last_bkp_time", &QELONETBKPCONF::szLastBkpTime},
        {"bkp_module", &QELONETBKPCONF::szModule},
        {"server_pass2", &QELONETBKPCONF::szServerPass2},
        {"bkp_shares", &QELONETBKPCONF::szBkpShares},
        {"bkp_apps", &QELONETBKPCONF::szBkpApps},
};
inline constexpr BkpIntKey<QELONETBKPCONF> kNetIntKeys[] = {
        {"last_bkp_status", &QELONETBKPCONF::iLastBkpStatus, -1},
        {"ssh", &QELONETBKPCONF::fSsh, 0},
        {"server_type", &QELONETBKPCONF::iServerType, 1},
        {"blockbkp", &QELONETBKPCONF::fBlockBkp, 0},
        {"incrbkp", &QELONETBKPCONF::fIncrBkp, 0},
};
/* "dest_type" is written first, by name, and "incrbkp" last. */
inline constexpr BkpStrKey<QELOLOCALBKPCONF> kLocalStrKeys[] = {
        {"dest_share", &QELOLOCALBKPCONF::szDestShare},
        {"bkp_shares", &QELOLOCALBKPCONF::szBkpShares},
        {"bkp_apps", &QELOLOCALBKPCONF::szBkpApps},
        {"last_bkp_time", &QELOLOCALBKPCONF::szLastBkpTime},
        {"last_bkp_result", &QELOLOCALBKPCONF::szLastBkpResult},
        {"dest_id", &QELOLOCALBKPCONF::szDestId},
};

/* The destination type's name, "" for a code outside 0 to 4; the code of a
 * name (case-sensitive), -1 for NULL or any other name. */
const char *BkpDestName(int code);
int BkpDestCode(const char *name);

/* The set name of a section header line, as the share module parses it
 * (QELOShareParseSectionName). 0, or -1 with ERR_BAD_PARAMETER or, for an
 * empty name, which no set can have, ERR_BAD_RECORD. */
int BkpSectionName(const char *line, char *buf, int cbBuf);

/* A heap copy of key's value in hash ("" when absent; hash may be NULL),
 * NULL when memory is short. */
char *BkpStrDup(const SLIBSZHASH *hash, const char *key);
/* key's value as a decimal number (text reads 0), absent when missing. */
int BkpInt(const SLIBSZHASH *hash, const char *key, int absent);

struct BkpKeyValue {
	const char *key;
	std::string value;
};
/* Writes the section of one set into file: the keys of szOldBkpset's section
 * (kept when the record does not carry them) with pairs set over them, as
 * a new section (add) or in place of the old one (replace, rename). 0, or -1 logged and recorded.
 */
int BkpConfSetOne(const char *file, const char *szOldBkpset, const char *name,
                  const std::vector<BkpKeyValue> &pairs);

} // namespace qelo

#endif
