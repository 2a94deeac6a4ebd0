/* qelo/tidemill.h - the download manager's settings and its scheduler.
 *
 * The download manager keeps its settings as "download_*" keys of the
 * system settings file "/etc/qeloinfo.conf", each a key="value" line,
 * written under the lock lock_qeloinfo. Its scheduler daemon, whose process
 * id stands in "/var/run/scheduler.pid", rereads them after SIGHUP (after
 * SIGUSR1 when accounts change). Log lines go to syslog at LOG_ERR.
 */
#ifndef QELO_TIDEMILL_H
#define QELO_TIDEMILL_H

#include <stdint.h>

#include "slib/base.h"

SLIB_BEGIN_DECLS

/* BitTorrent encryption: written as "disable", "auto", "always". */
#define QELO_TIDEMILL_BTENCRYPT_DISABLE 0
#define QELO_TIDEMILL_BTENCRYPT_AUTO 1
#define QELO_TIDEMILL_BTENCRYPT_ALWAYS 2

/* Download settings. Flags (f) are written "no" for 0, else "yes"; texts are
 * zero-terminated within their sizes; every other number is written in
 * decimal. */
typedef struct {
	int fEnabled;                  /* download_enabled */
	char szWhen[12];               /* download_when */
	int iOrder;                    /* download_order: 1 "user", else "request" */
	int iUlRate;                   /* download_ul_rate */
	int iDlRate;                   /* download_dl_rate */
	int iStartPort;                /* download_start_port */
	int iEndPort;                  /* download_end_port */
	int fPortMap;                  /* download_port_map_enabled */
	int iSeedingRatio;             /* download_seeding_ratio */
	int iSeedingInterval;          /* download_seeding_interval */
	int fDHT;                      /* download_enable_dht */
	int iDHTPort;                  /* download_dhtport */
	int iBtMaxPeers;               /* download_btmaxpeers */
	int iBtEncrypt;                /* download_btencrypt: QELO_TIDEMILL_BTENCRYPT_* */
	int iMaxTasks;                 /* download_maxtasks */
	int fAmule;                    /* download_enable_amule */
	int iAmuleUlRate;              /* download_amule_ul_rate */
	int iAmuleDlRate;              /* download_amule_dl_rate */
	int iAmuleTcpPort;             /* download_amule_tcp_port */
	int iAmuleUdpPort;             /* download_amule_udp_port */
	int iAmuleMaxConn;             /* download_amule_max_conn */
	int iAmuleAutoConnect;         /* download_amule_auto_connect */
	int iAmuleEnableObfuscation;   /* download_amule_enable_obfuscation */
	int iAmuleOutgoingObfuscation; /* download_amule_outgoing_obfuscation */
	int iAmuleOnlyObfuscation;     /* download_amule_only_obfuscation */
	int iAmuleAutoUpdateServer;    /* download_amule_auto_update_server */
	int fFtpMax;                   /* download_ftpmax_enable */
	int iFtpMax;                   /* download_ftpmax */
	int iEmailNotification;        /* download_email_notification */
	char szRapidshareUser[64];     /* download_rapidshare_user */
	char szRapidsharePassword[32]; /* download_rapidshare_password */
	char szNzbServer[64];          /* download_nzb_server */
	uint16_t uNzbPort;             /* download_nzb_port */
	int fNzbAuth;                  /* download_nzb_auth */
	char szNzbUser[64];            /* download_nzb_user */
	char szNzbPassword[32];        /* download_nzb_password */
	int iNzbNumConn;               /* download_nzb_numconn */
} QELOTIDEMILLINFO;

/* Writes the 37 download keys of pInfo in their fixed order holding
 * lock_qeloinfo exclusive (5 seconds), then sends the scheduler SIGHUP
 * before releasing the lock (a failed signal is logged, not a failure).
 * The record is checked first: an encryption outside 0 to 2, a text not
 * terminated within its size or holding a line feed or a double quote
 * gives -1 with ERR_BAD_PARAMETER and nothing is written. 0, or -1 (the
 * lock's or the writer's code; keys written before a failed one stay). */
int QELOTidemillInfoSet(const QELOTIDEMILLINFO *pInfo) SLIB_NOEXCEPT;

/* Sends iSignal to the process of "/var/run/scheduler.pid". 0 when it was
 * sent, when the file is missing, when it names no process id above 1 or a
 * process that no longer exists; -1 (logged) when the file cannot be opened
 * or read, is empty, or the signal cannot be sent. */
int QELOTidemillSchedulerSignal(int iSignal) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
