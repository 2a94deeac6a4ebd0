/* Filling the placeholders of a mail's working file. */
#include "qelo/mail.h"

#include <cstdio>
#include <ctime>
#include <string>

#include "slibi/fail.h"
#include "mail_internal.h"
#include "qelo/ddns.h"
#include "qelo/net.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"
#include "internal/holder.h"
#include "slib/list.h"

namespace
{

constexpr char kSrc[] = "mail_replace_tags";
constexpr int kMaxInterfaces = 8;

std::string AdminPort(int cb)
{
	char port[1024];
	if (SLIBFileGetKeyValue(qelo::kQeloInfo, "admin_port", port, cb, 0) > 1)
		return port;
	return "5000";
}

/* "http://<ddns host>:<port>/" when DDNS updates are on; empty otherwise. */
std::string DdnsUrl()
{
	if (SLIBFileCheckKeyValue(qelo::kQeloInfo, "ddns_update", "yes", 0) != 1)
		return "";
	char select[256];
	if (SLIBFileGetKeyValue(qelo::kQeloInfo, "ddns_select", select, sizeof select, 0) <= 0) {
		MAIL_LOG_AT("Failed to get ddns_select of /etc/qeloinfo.conf.");
		return "";
	}
	QELODDNSINFO info = {};
	if (QELODDNSConfigGet(select, &info) < 0) {
		MAIL_LOG_AT("Failed to get DDNS info by select name %s.", select);
		return "";
	}
	return "http://" + std::string(info.szHostname) + ":" + AdminPort(1024) + "/";
}

/* The addresses of the interfaces that are up (not loopback, not a bond
 * slave), and their management URLs. */
void Addresses(std::string *ips, std::string *urls)
{
	QELONETIFINFO ifs[kMaxInterfaces] = {};
	int n = QELONetGetInterfaceInfo(ifs, kMaxInterfaces, QELO_NETIF_NO_BOND_SLAVE);
	std::string port = AdminPort(16);
	for (int i = 0; i < n; i++) {
		const char *ip = ifs[i].szIPAddr;
		if (!*ip || std::string(ip) == "0.0.0.0")
			continue;
		*ips += (ips->empty() ? "" : ", ") + std::string(ip);
		*urls += (urls->empty() ? "" : ", ") +
		         ("http://" + std::string(ip) + ":" + port + "/");
	}
	std::string ddns = DdnsUrl();
	if (!ddns.empty())
		*urls += (urls->empty() ? "" : ", ") + ddns;
}

int SetBuiltins(PSLIBSZHASH *ppHash)
{
	char company[256];
	if (qelo::MailIMailFrom(company, sizeof company) < 0)
		std::snprintf(company, sizeof company, "%s", qelo::kMailCompanyDefault);
	char host[256];
	qelo::MailIHostName(host, sizeof host);
	std::string ips, urls;
	Addresses(&ips, &urls);
	time_t now = std::time(nullptr);
	struct tm tm;
	if (!localtime_r(&now, &tm))
		return SLIB_FAIL(ERR_TIME_FAILED);
	char date[32], clock[32];
	std::snprintf(date, sizeof date, "%d/%02d/%02d", tm.tm_year + 1900, tm.tm_mon + 1,
	              tm.tm_mday);
	std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);

	const char *builtins[][2] = {
	        {"%COMPANY_NAME%", company},  {"%HOSTNAME%", host}, {"%IP_ADDR%", ips.c_str()},
	        {"%HTTP_URL%", urls.c_str()}, {"%DATE%", date},     {"%TIME%", clock},
	};
	for (const auto &kv : builtins)
		if (SLIBSzHashSetValue(ppHash, kv[0], kv[1]) < 0)
			return -1;
	return 0;
}

} // namespace

int MailReplaceTags(const char *szPath, PSLIBSZHASH *ppHash) noexcept
{
	if (!szPath || !ppHash || !*ppHash) {
		MAIL_LOG("Bad parameter.");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	qelo::ListHolder keys{PslSLIBSzListAlloc(512)};
	if (!keys.p) {
		MAIL_LOG("Failed to malloc for list.");
		return -1;
	}
	if (SetBuiltins(ppHash) != 0 || SLIBSzHashEnumKey(*ppHash, &keys.p) < 0)
		return -1;
	for (intptr_t i = 0; i < keys.p->nItem; i++) {
		const char *key = keys.p->rgszItem[i];
		const char *value = SzSLIBSzHashGetValue(*ppHash, key);
		if (!value)
			return SLIB_FAIL(ERR_BAD_PARAMETER);
		/* A placeholder the template does not use is no failure. */
		if (SLIBFileReplaceSubStr(szPath, key, value) < 0)
			return -1;
	}
	return 0;
}
