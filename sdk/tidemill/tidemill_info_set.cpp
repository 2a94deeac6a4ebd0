#include "qelo/tidemill.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/file.h>

#include "slibi/fail.h"
#include "internal/log.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"
#include "slib/lock.h"

namespace
{
constexpr char kSrc[] = "tidemill_info_set";

const char *YesNo(int flag)
{
	return flag ? "yes" : "no";
}

/* A text of the record: terminated within its size, and nothing that would
 * break its key="value" line. */
template <size_t N>
bool TextOk(const char (&text)[N])
{
	const void *end = std::memchr(text, '\0', N);
	return end && !std::strpbrk(text, "\n\"");
}

bool RecordOk(const QELOTIDEMILLINFO &r)
{
	return r.iBtEncrypt >= QELO_TIDEMILL_BTENCRYPT_DISABLE &&
	       r.iBtEncrypt <= QELO_TIDEMILL_BTENCRYPT_ALWAYS && TextOk(r.szWhen) &&
	       TextOk(r.szRapidshareUser) && TextOk(r.szRapidsharePassword) &&
	       TextOk(r.szNzbServer) && TextOk(r.szNzbUser) && TextOk(r.szNzbPassword);
}

/* Writes the keys in their fixed order; false at the first that fails. */
bool WriteKeys(const QELOTIDEMILLINFO &r)
{
	char num[37][16];
	int n = 0;
	auto dec = [&](int v) {
		std::snprintf(num[n], sizeof(num[n]), "%i", v);
		return num[n++];
	};
	static constexpr const char *kEncrypt[] = {"disable", "auto", "always"};
	const struct {
		const char *key, *value;
	} keys[] = {
	        {"download_enabled", YesNo(r.fEnabled)},
	        {"download_order", r.iOrder == 1 ? "user" : "request"},
	        {"download_when", r.szWhen},
	        {"download_ul_rate", dec(r.iUlRate)},
	        {"download_dl_rate", dec(r.iDlRate)},
	        {"download_start_port", dec(r.iStartPort)},
	        {"download_end_port", dec(r.iEndPort)},
	        {"download_port_map_enabled", YesNo(r.fPortMap)},
	        {"download_seeding_interval", dec(r.iSeedingInterval)},
	        {"download_seeding_ratio", dec(r.iSeedingRatio)},
	        {"download_enable_dht", YesNo(r.fDHT)},
	        {"download_dhtport", dec(r.iDHTPort)},
	        {"download_btencrypt", kEncrypt[r.iBtEncrypt]},
	        {"download_btmaxpeers", dec(r.iBtMaxPeers)},
	        {"download_enable_amule", YesNo(r.fAmule)},
	        {"download_amule_ul_rate", dec(r.iAmuleUlRate)},
	        {"download_amule_dl_rate", dec(r.iAmuleDlRate)},
	        {"download_amule_tcp_port", dec(r.iAmuleTcpPort)},
	        {"download_amule_udp_port", dec(r.iAmuleUdpPort)},
	        {"download_amule_max_conn", dec(r.iAmuleMaxConn)},
	        {"download_amule_auto_connect", dec(r.iAmuleAutoConnect)},
	        {"download_amule_enable_obfuscation", dec(r.iAmuleEnableObfuscation)},
	        {"download_amule_outgoing_obfuscation", dec(r.iAmuleOutgoingObfuscation)},
	        {"download_amule_only_obfuscation", dec(r.iAmuleOnlyObfuscation)},
	        {"download_amule_auto_update_server", dec(r.iAmuleAutoUpdateServer)},
	        {"download_maxtasks", dec(r.iMaxTasks)},
	        {"download_nzb_server", r.szNzbServer},
	        {"download_nzb_port", dec(r.uNzbPort)},
	        {"download_nzb_auth", YesNo(r.fNzbAuth)},
	        {"download_nzb_user", r.szNzbUser},
	        {"download_nzb_password", r.szNzbPassword},
	        {"download_nzb_numconn", dec(r.iNzbNumConn)},
	        {"download_ftpmax_enable", YesNo(r.fFtpMax)},
	        {"download_ftpmax", dec(r.iFtpMax)},
	        {"download_email_notification", dec(r.iEmailNotification)},
	        {"download_rapidshare_user", r.szRapidshareUser},
	        {"download_rapidshare_password", r.szRapidsharePassword},
	};
	static_assert(sizeof(keys) / sizeof(keys[0]) == 37);
	for (const auto &k : keys)
		if (SLIBFileSetKeyValue(qelo::kQeloInfo, k.key, k.value, "%s=\"%s\"\n") <= 0)
			return false;
	return true;
}

} // namespace

int QELOTidemillInfoSet(const QELOTIDEMILLINFO *pInfo) noexcept
{
	if (!pInfo || !RecordOk(*pInfo)) {
		slib::SLIBILog(LOG_ERR, "%s (%d) There is an error here.", kSrc, __LINE__);
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	if (ErrSLIBFileLock(lock_qeloinfo | LOCK_EX | LOCK_NB, 5) != 0) {
		slib::SLIBILog(LOG_ERR, "%s (%d) There is an error here.", kSrc, __LINE__);
		return -1;
	}
	if (!WriteKeys(*pInfo)) {
		slib::SLIBILog(LOG_ERR, "%s (%d) There is an error here.", kSrc, __LINE__);
		(void) ErrSLIBFileUnlock(lock_qeloinfo);
		return -1;
	}
	/* Signalled under the lock, so the scheduler rereads a whole set. */
	if (QELOTidemillSchedulerSignal(SIGHUP) != 0)
		slib::SLIBILog(LOG_ERR, "%s (%d)Failed to hup scheduled.", kSrc, __LINE__);
	(void) ErrSLIBFileUnlock(lock_qeloinfo);
	return 0;
}
