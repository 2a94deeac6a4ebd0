/* qelo/mail.h - notification mail to the administrator.
 *
 * A caller names an event by its mail tag and hands over a hash of its own
 * placeholders ("%CLIENT_IP%" -> "10.1.2.3"). QELOMailSendMessage returns
 * at once; a detached child process reads the mail settings (the "event*"
 * keys of "/etc/qeloinfo.conf"), takes the tag's section of the template
 * file "/usr/qelo/qeloman/webman/texts/<maillang>/mails", fills in the
 * placeholders, splits the "Subject:" line from the body and hands the
 * message to the appliance's SMTP library "/lib/libqelosmtp.so", loaded at
 * run time. Failures go to syslog at LOG_ERR and, through
 * MailSMTPErrorCallBack, to the system event log (event 0x11100800). No
 * password is ever logged.
 */
#ifndef QELO_MAIL_H
#define QELO_MAIL_H

#include "slib/base.h"
#include "slib/hash.h"

SLIB_BEGIN_DECLS

/* The mail settings; the strings are owned (QELOMailFree). */
typedef struct {
	char *szServer; /* "eventsmtp" */
	int iPort;      /* "eventport"; 25 for 0, absent or not a number */
	int fAuth;      /* "eventauth" is "yes" in any case */
	char *szUser;   /* "eventuser" */
	char *szPass;   /* "eventpass" */
	int fSSL;       /* "eventusessl" is "yes" in any case */
	char *szMail1;  /* "eventmail1" */
	char *szMail2;  /* "eventmail2" */
} QELOMAILINFO;

/* An address node of the SMTP record. */
typedef struct _QELOSMTPADDR {
	char *szName; /* display name or NULL */
	char *szAddr; /* NULL in the node of an empty recipient list */
	struct _QELOSMTPADDR *pNext;
} QELOSMTPADDR;

/* The record handed to the SMTP library: every string and node is a heap
 * copy released by QELOSMTPFreeQELOSMTP; the record itself is the caller's. */
typedef struct {
	char *szServer;
	int iPort;
	int fAuth;
	char *szUser; /* NULL without authentication */
	char *szPass;
	int fSSL;
	QELOSMTPADDR *pTo;   /* recipients in sending order */
	QELOSMTPADDR *pFrom; /* one node */
	void *pReserved1;    /* left zero */
	void *pReserved2;
	char *szSubject; /* "=?UTF-8?B?...?=" */
	char *szBody;
	char *szExtraHeader; /* header lines, each ended by a line feed */
} QELOSMTP;

/* The SMTP library's operations, resolved by these names. */
typedef void (*PFNQELOSMTPERRCB)(const char *szReason);
typedef int (*PFNQELOSMTPSENDEMAIL)(QELOSMTP *pSmtp, PFNQELOSMTPERRCB pfnError);
typedef void (*PFNQELOSMTPFREEQELOSMTP)(QELOSMTP *pSmtp);
typedef char *(*PFNSZBASE64ENCODE)(const char *pData, int cbData);

/* Sends the mail of szTag with the placeholders of *ppHash (may be NULL)
 * from a detached child process (the caller never waits and leaves no
 * zombie). A NULL or empty tag does nothing. */
void QELOMailSendMessage(const char *szTag, PSLIBSZHASH *ppHash) SLIB_NOEXCEPT;

/* Reads the settings into *pInfo (zero-filled first). 0, or -1 when a key
 * cannot be read (logged; the strings read so far are released). */
int QELOMailGet(QELOMAILINFO *pInfo) SLIB_NOEXCEPT;
/* Releases the strings of *pInfo and clears them; NULL is ignored. */
void QELOMailFree(QELOMAILINFO *pInfo) SLIB_NOEXCEPT;

/* Fills *pSmtp (zero-filled first) from the settings: sender = szSender
 * with the first address (else szTo); recipients = szTo when given and not
 * empty, else the second address then the first, else one node without an
 * address. 0, or -1 (logged: bad parameter, empty server, no memory; the
 * nodes made so far stay in *pSmtp for QELOSMTPFreeQELOSMTP). */
int QELOMailFillSmtpStruct(QELOSMTP *pSmtp, const QELOMAILINFO *pInfo, const char *szSender,
                           const char *szTo) SLIB_NOEXCEPT;

/* The subject (after "Subject:", a leading blank kept) and the body of the
 * section [szTag] of the language's template with the placeholders of
 * *ppHash (may be NULL) and the built-in ones filled in, each cut to its
 * buffer. 0, or -1 (logged; a missing section or template also raises the
 * error callback's event). */
int QELOMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject,
                                int cbSubject, char *szBody, int cbBody,
                                PSLIBSZHASH *ppHash) SLIB_NOEXCEPT;
/* Sets the built-in placeholders (%COMPANY_NAME%, %HOSTNAME%, %IP_ADDR%,
 * %HTTP_URL%, %DATE%, %TIME%) into *ppHash, which may move, and replaces
 * every placeholder of the hash in the file szPath; a placeholder that the
 * file does not hold is no failure. 0, or -1. */
int MailReplaceTags(const char *szPath, PSLIBSZHASH *ppHash) SLIB_NOEXCEPT;
/* The error callback: writes event 0x11100800 (level 3, szReason) to the
 * system event log and logs the reason. */
void MailSMTPErrorCallBack(const char *szReason) SLIB_NOEXCEPT;
/* Cuts trailing tabs, blanks, carriage returns and line feeds in place. */
void QELOMailTrimTail(char *szLine) SLIB_NOEXCEPT;

SLIB_END_DECLS

#endif
