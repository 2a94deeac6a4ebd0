/* Reading the mail settings from the system settings file. */
#include "qelo/mail.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

#include "slibi/fail.h"
#include "mail_internal.h"
#include "internal/qeloinfo.h"
#include "slib/file.h"

namespace
{

constexpr char kSrc[] = "mail_get";
constexpr int kDefaultPort = 25;

/* The value of key into a 256-byte buffer; an absent key reads as empty.
 * 0, or -1 when it cannot be read. */
int Read(const char *key, char (&buf)[256])
{
	buf[0] = '\0';
	int r = SLIBFileGetKeyValue(qelo::kQeloInfo, key, buf, sizeof buf, 0);
	if (r == 0)
		buf[0] = '\0';
	return r < 0 ? -1 : 0;
}

enum Kind { kText, kPort, kYes };

/* The keys in the order they are read, with the line a failed read logs. */
constexpr struct {
	const char *key, *failure;
	Kind kind;
} kKeys[] = {
        {"eventsmtp", "Failed to get SMTP server setting.", kText},
        {"eventport", "Failed to get SMTP port setting.", kPort},
        {"eventauth", "Failed to get SMTP auth setting.", kYes},
        {"eventuser", "Failed to get SMTP auth user.", kText},
        {"eventpass", "Failed to get SMTP auth pass.", kText},
        {"eventusessl", "Failed to get SMTP SSL setting.", kYes},
        {"eventmail1", "Failed to get the first mail address.", kText},
        {"eventmail2", "Failed to get the second mail address.", kText},
};

int Fill(QELOMAILINFO *p)
{
	char **texts[] = {&p->szServer, nullptr, nullptr,     &p->szUser,
	                  &p->szPass,   nullptr, &p->szMail1, &p->szMail2};
	int *numbers[] = {nullptr, &p->iPort, &p->fAuth, nullptr,
	                  nullptr, &p->fSSL,  nullptr,   nullptr};
	for (size_t i = 0; i < std::size(kKeys); i++) {
		char v[256];
		if (Read(kKeys[i].key, v) != 0) {
			MAIL_LOG("%s", kKeys[i].failure);
			return -1;
		}
		switch (kKeys[i].kind) {
		case kText:
			if (!(*texts[i] = strdup(v)))
				return SLIB_FAIL(ERR_OUT_OF_MEMORY);
			break;
		case kPort: {
			long port = std::strtol(v, nullptr, 10);
			*numbers[i] =
			        port > 0 && port <= 65535 ? static_cast<int>(port) : kDefaultPort;
			break;
		}
		case kYes:
			*numbers[i] = strcasecmp(v, "yes") == 0;
			break;
		}
	}
	return 0;
}

} // namespace

int QELOMailGet(QELOMAILINFO *pInfo) noexcept
{
	if (!pInfo) {
		MAIL_LOG("Bad parameter.");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	std::memset(pInfo, 0, sizeof *pInfo);
	if (Fill(pInfo) != 0) {
		QELOMailFree(pInfo);
		return -1;
	}
	return 0;
}
