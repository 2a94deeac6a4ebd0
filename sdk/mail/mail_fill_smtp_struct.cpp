/* Filling the SMTP library's record from the mail settings. */
#include "qelo/mail.h"

#include <cstdlib>
#include <cstring>

#include "slibi/fail.h"
#include "mail_internal.h"

namespace
{

constexpr char kSrc[] = "mail_fill_smtp_struct";

bool Given(const char *sz)
{
	return sz && *sz;
}

/* A new node holding copies of name and address (either may be NULL). */
QELOSMTPADDR *Node(const char *name, const char *addr)
{
	auto *node = static_cast<QELOSMTPADDR *>(std::calloc(1, sizeof(QELOSMTPADDR)));
	if (!node)
		return nullptr;
	if ((name && !(node->szName = strdup(name))) || (addr && !(node->szAddr = strdup(addr)))) {
		std::free(node->szName);
		std::free(node);
		return nullptr;
	}
	return node;
}

char *Dup(const char *sz)
{
	return sz ? strdup(sz) : nullptr;
}

} // namespace

int QELOMailFillSmtpStruct(QELOSMTP *pSmtp, const QELOMAILINFO *pInfo, const char *szSender,
                           const char *szTo) noexcept
{
	if (!pSmtp || !pInfo || !szSender) {
		MAIL_LOG("Bad parameter.");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	std::memset(pSmtp, 0, sizeof *pSmtp);
	if (!Given(pInfo->szServer)) {
		MAIL_LOG("SMTP server can't be empty.");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	if (!(pSmtp->szServer = strdup(pInfo->szServer)))
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	pSmtp->iPort = pInfo->iPort;
	pSmtp->fAuth = pInfo->fAuth;
	if (pInfo->fAuth) {
		pSmtp->szUser = Dup(pInfo->szUser);
		pSmtp->szPass = Dup(pInfo->szPass);
		if ((pInfo->szUser && !pSmtp->szUser) || (pInfo->szPass && !pSmtp->szPass))
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	pSmtp->fSSL = pInfo->fSSL;

	const char *from = Given(pInfo->szMail1) ? pInfo->szMail1 : Given(szTo) ? szTo : nullptr;
	if (!(pSmtp->pFrom = Node(szSender, from))) {
		MAIL_LOG("Failed to malloc pFrom.");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	/* The second address goes first, so the list reads second, first. */
	const char *to = Given(szTo) ? szTo : Given(pInfo->szMail1) ? pInfo->szMail1 : nullptr;
	if (!(pSmtp->pTo = Node(nullptr, to))) {
		MAIL_LOG("Failed to malloc pTo.");
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	}
	if (!Given(szTo) && Given(pInfo->szMail1) && Given(pInfo->szMail2)) {
		QELOSMTPADDR *second = Node(nullptr, pInfo->szMail2);
		if (!second) {
			MAIL_LOG("Failed to calloc().");
			return SLIB_FAIL(ERR_OUT_OF_MEMORY);
		}
		second->pNext = pSmtp->pTo;
		pSmtp->pTo = second;
	}
	return 0;
}
