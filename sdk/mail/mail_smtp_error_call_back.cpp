/* The SMTP library's error callback: an event in the system log. */
#include "qelo/mail.h"

#include "mail_internal.h"
#include "qelo/eventlog.h"

namespace
{
constexpr char kSrc[] = "mail_smtp_error_call_back";
constexpr uint32_t kMailFailedEvent = 0x11100800;
} // namespace

void MailSMTPErrorCallBack(const char *szReason) noexcept
{
	if (!szReason)
		szReason = "";
	(void) QELOLogSet1(QELOLOG_SYS, 3, kMailFailedEvent, szReason, "", "", "");
	MAIL_LOG("Failed to send email. (%s)", szReason);
}
