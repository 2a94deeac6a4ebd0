/* qelo/ddns.h - the accounts of the dynamic-DNS providers. */
#ifndef QELO_DDNS_H
#define QELO_DDNS_H

#include "slib/base.h"

SLIB_BEGIN_DECLS

typedef struct {
	char szProvider[16]; /* the section's name */
	char szHostname[128];
	char szUsername[128];
	char szPasswd[128];
} QELODDNSINFO;

/* Section [szProvider] of "/etc/ddns.conf" into *pInfo, each text cut to its
 * field. 1 when "hostname", "username" and "passwd" were all there; 0 when
 * the section is missing or empty (*pInfo untouched); -1 on failure or when
 * a key is missing (the fields of the keys found are filled all the same).
 * Failures and missing keys are logged; no value ever is. */
int QELODDNSConfigGet(const char *szProvider, QELODDNSINFO *pInfo) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
