/* The appliance's mail library, stood in for: the three operations the
 * system resolves from "/lib/libqelosmtp.so", sending over libcurl's SMTP.
 *
 * State file "smtp.conf" in $QELO_SIM_STATE: "fail=<reason>" makes every
 * send call the error callback with that reason instead. Each send appends
 * one line to "smtp.journal" with the fields it was given (never the
 * password) and its outcome. */
#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <curl/curl.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "qelo/mail.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int QELOSMTPSendEmail(QELOSMTP *pSmtp, PFNQELOSMTPERRCB pfnError);
EXPORT void QELOSMTPFreeQELOSMTP(QELOSMTP *pSmtp);
EXPORT char *SzBase64Encode(const char *pData, int cbData);

namespace
{

std::string StatePath(const char *name)
{
	const char *dir = std::getenv("QELO_SIM_STATE");
	return std::string(dir && *dir ? dir : "/sim") + "/" + name;
}

/* The value of key in the state file smtp.conf; empty when absent. */
std::string StateValue(const char *key)
{
	std::ifstream in(StatePath("smtp.conf"));
	std::string line, want = std::string(key) + "=";
	while (std::getline(in, line))
		if (line.rfind(want, 0) == 0)
			return line.substr(want.size());
	return "";
}

void Journal(const std::string &line)
{
	int fd = open(StatePath("smtp.journal").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
	              0644);
	if (fd < 0)
		return;
	std::string text = line + "\n";
	(void) !write(fd, text.data(), text.size());
	close(fd);
}

const char *Or(const char *s, const char *alt)
{
	return s ? s : alt;
}

/* Line feeds as the wire wants them. */
std::string Crlf(const char *text)
{
	std::string out;
	for (const char *p = Or(text, ""); *p; p++) {
		if (*p == '\n' && (p == text || p[-1] != '\r'))
			out += '\r';
		out += *p;
	}
	return out;
}

/* A header text in any characters, as the sender encodes the subject. */
std::string EncodedWord(const char *text)
{
	char *b64 = SzBase64Encode(text, static_cast<int>(std::strlen(text)));
	std::string word = std::string("=?UTF-8?B?") + Or(b64, "") + "?=";
	std::free(b64);
	return word;
}

std::string Message(const QELOSMTP *p)
{
	std::string to;
	for (const QELOSMTPADDR *a = p->pTo; a; a = a->pNext)
		to += (to.empty() ? "" : ", ") + std::string(Or(a->szAddr, ""));
	char date[64];
	time_t now = time(nullptr);
	struct tm tm;
	strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S %z", localtime_r(&now, &tm));
	std::string from = Or(p->pFrom->szAddr, "");
	if (p->pFrom->szName)
		from = EncodedWord(p->pFrom->szName) + " <" + from + ">";
	return "Date: " + std::string(date) + "\r\nFrom: " + from + "\r\nTo: " + to +
	       "\r\nSubject: " + Or(p->szSubject, "") + "\r\nMIME-Version: 1.0\r\n" +
	       Crlf(p->szExtraHeader) + "\r\n" + Crlf(p->szBody);
}

struct Upload {
	std::string data;
	size_t off = 0;
};

size_t ReadBody(char *buf, size_t size, size_t n, void *arg)
{
	auto *up = static_cast<Upload *>(arg);
	size_t len = std::min(size * n, up->data.size() - up->off);
	std::memcpy(buf, up->data.data() + up->off, len);
	up->off += len;
	return len;
}

/* Sends the message; "" or the reason it failed. */
std::string Send(const QELOSMTP *p)
{
	CURL *curl = curl_easy_init();
	if (!curl)
		return "curl_easy_init failed";
	/* The URL's path is the name given in EHLO. */
	char host[256] = "localhost";
	(void) gethostname(host, sizeof host - 1);
	std::string url = std::string(p->fSSL && p->iPort == 465 ? "smtps://" : "smtp://") +
	                  Or(p->szServer, "") + ":" + std::to_string(p->iPort) + "/" + host;
	curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
	if (p->fSSL && p->iPort != 465)
		curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
	if (p->fAuth) {
		curl_easy_setopt(curl, CURLOPT_USERNAME, Or(p->szUser, ""));
		curl_easy_setopt(curl, CURLOPT_PASSWORD, Or(p->szPass, ""));
	}
	std::string from = "<" + std::string(Or(p->pFrom->szAddr, "")) + ">";
	curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
	struct curl_slist *rcpt = nullptr;
	for (const QELOSMTPADDR *a = p->pTo; a; a = a->pNext)
		rcpt = curl_slist_append(rcpt,
		                         ("<" + std::string(Or(a->szAddr, "")) + ">").c_str());
	curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
	Upload up{Message(p)};
	curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
	curl_easy_setopt(curl, CURLOPT_READDATA, &up);
	curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
	curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
	curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
	CURLcode rc = curl_easy_perform(curl);
	curl_slist_free_all(rcpt);
	curl_easy_cleanup(curl);
	return rc == CURLE_OK ? "" : curl_easy_strerror(rc);
}

void FreeNodes(QELOSMTPADDR *a)
{
	while (a) {
		QELOSMTPADDR *next = a->pNext;
		std::free(a->szName);
		std::free(a->szAddr);
		std::free(a);
		a = next;
	}
}

} // namespace

EXPORT int QELOSMTPSendEmail(QELOSMTP *pSmtp, PFNQELOSMTPERRCB pfnError)
{
	if (!pSmtp || !pSmtp->pFrom)
		return -1;
	std::string to;
	for (const QELOSMTPADDR *a = pSmtp->pTo; a; a = a->pNext)
		to += (to.empty() ? "" : ",") + std::string(Or(a->szAddr, ""));
	std::string line =
	        "send server=" + std::string(Or(pSmtp->szServer, "")) +
	        " port=" + std::to_string(pSmtp->iPort) + " auth=" + std::to_string(pSmtp->fAuth) +
	        " user=" + Or(pSmtp->szUser, "") + " ssl=" + std::to_string(pSmtp->fSSL) +
	        " from=" + Or(pSmtp->pFrom->szAddr, "") + " to=" + to;
	std::string reason = StateValue("fail");
	if (reason.empty())
		reason = Send(pSmtp);
	Journal(line + " -> " + (reason.empty() ? "0" : reason));
	if (reason.empty())
		return 0;
	if (pfnError)
		pfnError(reason.c_str());
	return -1;
}

EXPORT void QELOSMTPFreeQELOSMTP(QELOSMTP *pSmtp)
{
	if (!pSmtp)
		return;
	for (char **s : {&pSmtp->szServer, &pSmtp->szUser, &pSmtp->szPass, &pSmtp->szSubject,
	                 &pSmtp->szBody, &pSmtp->szExtraHeader}) {
		std::free(*s);
		*s = nullptr;
	}
	FreeNodes(pSmtp->pTo);
	FreeNodes(pSmtp->pFrom);
	pSmtp->pTo = pSmtp->pFrom = nullptr;
}

EXPORT char *SzBase64Encode(const char *pData, int cbData)
{
	static const char digits[] =
	        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	if (!pData || cbData < 0)
		return nullptr;
	size_t n = size_t(cbData);
	auto *out = static_cast<char *>(std::malloc(4 * ((n + 2) / 3) + 1));
	if (!out)
		return nullptr;
	const auto *in = reinterpret_cast<const unsigned char *>(pData);
	char *o = out;
	for (size_t i = 0; i < n; i += 3) {
		unsigned v = in[i] << 16 | (i + 1 < n ? in[i + 1] << 8 : 0) |
		             (i + 2 < n ? in[i + 2] : 0);
		*o++ = digits[v >> 18 & 63];
		*o++ = digits[v >> 12 & 63];
		*o++ = i + 1 < n ? digits[v >> 6 & 63] : '=';
		*o++ = i + 2 < n ? digits[v & 63] : '=';
	}
	*o = '\0';
	return out;
}
