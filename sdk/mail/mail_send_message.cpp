/* Sending a notification mail from a detached child process. */
#include "qelo/mail.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <paths.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "mail_internal.h"
#include "internal/qeloinfo.h"
#include "slib/err.h"
#include "slib/file.h"
#include "slib/lock.h"

namespace
{

constexpr char kSrc[] = "mail_send_message";
constexpr char kSmtpLibrary[] = "/lib/libqelosmtp.so";
constexpr char kExtraHeader[] =
        "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n";
constexpr int kSubjectSize = 512;
constexpr int kBodySize = 4096;
constexpr size_t kSenderMax = 127;

/* The SMTP library, loaded for one message and unloaded on every path. */
struct SmtpLibrary {
	void *handle = nullptr;
	PFNQELOSMTPSENDEMAIL send = nullptr;
	PFNQELOSMTPFREEQELOSMTP release = nullptr;
	PFNSZBASE64ENCODE base64 = nullptr;
	QELOSMTP *record = nullptr;

	~SmtpLibrary()
	{
		if (record && release)
			release(record);
		if (handle)
			(void) dlclose(handle);
	}

	void *Symbol(const char *name)
	{
		(void) dlerror();
		void *sym = dlsym(handle, name);
		if (const char *err = dlerror()) {
			MAIL_LOG_AT("dlsym failed. (%s)", err);
			return nullptr;
		}
		return sym;
	}

	int Load()
	{
		if (!(handle = dlopen(kSmtpLibrary, RTLD_NOW | RTLD_GLOBAL))) {
			MAIL_LOG_AT("dlopen failed. (%s)\n", dlerror());
			return -1;
		}
		if (!(send = reinterpret_cast<PFNQELOSMTPSENDEMAIL>(Symbol("QELOSMTPSendEmail"))) ||
		    !(release = reinterpret_cast<PFNQELOSMTPFREEQELOSMTP>(
		              Symbol("QELOSMTPFreeQELOSMTP"))) ||
		    !(base64 = reinterpret_cast<PFNSZBASE64ENCODE>(Symbol("SzBase64Encode"))))
			return -1;
		return 0;
	}
};

struct MailInfoHolder {
	QELOMAILINFO info = {};
	~MailInfoHolder() { QELOMailFree(&info); }
};

/* "<host> - <mailfrom>", cut to 127 characters. */
std::string SenderName()
{
	char host[256], from[512];
	qelo::MailIHostName(host, sizeof host);
	if (qelo::MailIMailFrom(from, sizeof from) < 0)
		std::snprintf(from, sizeof from, "%s", qelo::kMailCompanyDefault);
	return (std::string(host) + " - " + from).substr(0, kSenderMax);
}

/* "=?UTF-8?B?<base64>?=" in a block sized for the encoded text. */
char *EncodedSubject(const SmtpLibrary &lib, const char *subject)
{
	size_t n = std::strlen(subject);
	char *b64 = lib.base64(subject, static_cast<int>(n));
	if (!b64) {
		MAIL_LOG_AT("Failed to do base64 encode on subject.");
		return nullptr;
	}
	size_t cb = 4 * ((n + 2) / 3) + 13;
	auto *out = static_cast<char *>(std::malloc(cb));
	if (out)
		std::snprintf(out, cb, "=?UTF-8?B?%s?=", b64);
	std::free(b64);
	return out;
}

void SendInChild(const char *szTag, PSLIBSZHASH *ppHash)
{
	/* The parent keeps its locks; this process must not release them. */
	(void) SLIBFileLockCloseAll();
	int null = open(_PATH_DEVNULL, O_RDWR);
	if (null >= 0) {
		for (int fd = 0; fd <= 2; fd++)
			(void) dup2(null, fd);
		if (null > 2)
			(void) close(null);
	}

	MailInfoHolder settings;
	if (QELOMailGet(&settings.info) != 0) {
		MAIL_LOG_AT("Failed to get mail setting.");
		return;
	}
	if (!*settings.info.szServer || !*settings.info.szMail1)
		return;
	char lang[8];
	if (SLIBFileGetKeyValue(qelo::kQeloInfo, "maillang", lang, sizeof lang, 0) <= 1) {
		MAIL_LOG_AT("Failed to get maillang, use enu instead. qeloerr=[0x%04X]",
		            SLIBErrGet());
		std::snprintf(lang, sizeof lang, "enu");
	}
	static char subject[kSubjectSize], body[kBodySize];
	if (QELOMailReadByTagAndConvert(lang, szTag, subject, sizeof subject, body, sizeof body,
	                                ppHash) != 0) {
		MAIL_LOG_AT("Failed to get mail content.");
		return;
	}
	std::string sender = SenderName();

	QELOSMTP smtp;
	SmtpLibrary lib;
	if (QELOMailFillSmtpStruct(&smtp, &settings.info, sender.c_str(), nullptr) != 0) {
		MAIL_LOG_AT("Failed to fill SMTP struct.");
		return;
	}
	if (!smtp.pTo || !smtp.pTo->szAddr || !*smtp.pTo->szAddr) {
		MAIL_LOG_AT("There is no to email.");
		return;
	}
	if (!smtp.pFrom || !smtp.pFrom->szAddr || !*smtp.pFrom->szAddr) {
		MAIL_LOG_AT("There is no from email.");
		return;
	}
	int loaded = lib.Load();
	if (lib.release)
		lib.record = &smtp;
	if (loaded != 0 || !(smtp.szSubject = EncodedSubject(lib, subject)) ||
	    !(smtp.szBody = strdup(body)) || !(smtp.szExtraHeader = strdup(kExtraHeader)))
		return;
	(void) lib.send(&smtp, MailSMTPErrorCallBack);
}

} // namespace

void QELOMailSendMessage(const char *szTag, PSLIBSZHASH *ppHash) noexcept
{
	if (!szTag || !*szTag)
		return;
	/* Forked twice: the first child ends at once and is reaped here, so
	 * the caller neither waits for the mail nor keeps a zombie. */
	pid_t pid = fork();
	if (pid < 0) {
		MAIL_LOG_AT("Failed to fork(). errno=[%d/%m]", errno);
		return;
	}
	if (pid > 0) {
		while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
		}
		return;
	}
	pid_t worker = fork();
	if (worker < 0)
		MAIL_LOG_AT("Failed to fork(). errno=[%d/%m]", errno);
	if (worker != 0)
		_exit(0);
	/* A fork without exec: _exit, so the parent's exit-time functions and
	 * stdio buffers are not run a second time. */
	SendInChild(szTag, ppHash);
	_exit(0);
}
