/* Reading a mail's section from the template file and filling it in. */
#include "qelo/mail.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "mail_internal.h"
#include "internal/holder.h"

namespace
{

constexpr char kSrc[] = "mail_read_by_tag_and_convert";
constexpr char kTemplateDir[] = "/usr/qelo/qeloman/webman/texts/";

/* A section header: more than two characters with its line end, '[' first. */
bool IsHeader(const char *line, size_t len)
{
	return len > 2 && line[0] == '[';
}

/* The header names tag: the text from '[' to the line's last ']'. */
bool IsTag(const char *line, const char *tag)
{
	const char *close = std::strrchr(line, ']');
	return close && std::string(line + 1, close) == tag;
}

/* Copies the lines of section [tag] into out: 0, or -1 when the template
 * or the section is missing or a line cannot be written. */
int CopySection(const std::string &tmpl, const char *tag, FILE *out)
{
	if (!tag) {
		MAIL_LOG("bad parameter.");
		return -1;
	}
	slib::StdioFile in(std::fopen(tmpl.c_str(), "re"));
	if (!in) {
		MAIL_LOG("Failed to open %s. (%s)", tmpl.c_str(), std::strerror(errno));
		return -1;
	}
	slib::LineReader reader(in.get());
	bool found = false;
	int got = 0;
	while ((got = reader.Read()) > 0) {
		char *line = reader.Data();
		if (IsHeader(line, reader.Raw().size())) {
			if (found)
				break;
			found = IsTag(line, tag);
			continue;
		}
		if (!found)
			continue;
		QELOMailTrimTail(line);
		if (std::fprintf(out, "%s\n", line) < 0) {
			MAIL_LOG("Failed to write [%s] to file. (%s)", line, std::strerror(errno));
			found = false;
			break;
		}
	}
	if (got < 0) {
		MAIL_LOG("Failed to read %s. (%s)", tmpl.c_str(), std::strerror(errno));
		return -1;
	}
	return found ? 0 : -1;
}

/* The whole working file as a string; -1 on failure (logged). */
int ReadWhole(const char *path, std::string *text)
{
	slib::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
	if (!fd) {
		MAIL_LOG("Failed to open %s. (%s)", path, std::strerror(errno));
		return -1;
	}
	struct stat st;
	if (fstat(fd.get(), &st) != 0) {
		MAIL_LOG("Failed to stat file. (%s)", std::strerror(errno));
		return -1;
	}
	text->resize(size_t(st.st_size));
	ssize_t got = read(fd.get(), text->data(), text->size());
	if (got != st.st_size) {
		MailSMTPErrorCallBack("Yee....Read mail failed. Size was not match.");
		MAIL_LOG("read file failed. (%d) != (%lld)", int(got), (long long) st.st_size);
		return -1;
	}
	return 0;
}

void CopyCut(char *dst, int cb, const std::string &src)
{
	size_t n = std::min(src.size(), size_t(cb - 1));
	std::memcpy(dst, src.data(), n);
	dst[n] = '\0';
}

/* Splits the "Subject:" line from the rest, which is the body. */
int Split(std::string text, char *subject, int cbSubject, char *body, int cbBody)
{
	size_t s = text.find("Subject:");
	size_t e = s == std::string::npos ? s : text.find('\n', s);
	if (e == std::string::npos) {
		MAIL_LOG("Bad email format.\n%s", text.c_str());
		return -1;
	}
	CopyCut(subject, cbSubject, text.substr(s + 8, e - s - 8));
	size_t rest = text.find_first_not_of("\r\n ", e + 1);
	text.erase(s, (rest == std::string::npos ? text.size() : rest) - s);
	CopyCut(body, cbBody, text);
	return 0;
}

/* Removes the working file on every path. */
struct WorkFile {
	char path[32] = "/tmp/tempmail.XXXXXX";
	int fd = -1;
	~WorkFile()
	{
		if (fd >= 0)
			(void) unlink(path);
	}
};

} // namespace

int QELOMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject,
                                int cbSubject, char *szBody, int cbBody,
                                PSLIBSZHASH *ppHash) noexcept
{
	qelo::HashHolder own{nullptr};
	if (!ppHash || !*ppHash) {
		if (!(own.p = SLIBSzHashAlloc(512))) {
			MAIL_LOG("Failed to alloc memory for hash.");
			return -1;
		}
		ppHash = &own.p;
	}
	/* A name of its own, created 0600 without following any link. */
	WorkFile work;
	work.fd = mkostemp(work.path, O_CLOEXEC);
	FILE *out = work.fd >= 0 ? fdopen(work.fd, "w") : nullptr;
	std::string tmpl = std::string(kTemplateDir) + (szLang ? szLang : "") + "/mails";
	if (!out) {
		MAIL_LOG("Failed to open %s. (%s)", work.path, std::strerror(errno));
		if (work.fd >= 0)
			(void) close(work.fd);
	}
	int copied = out ? CopySection(tmpl, szTag, out) : -1;
	if (out && slib::FinishWrite(out, false) != 0)
		copied = -1;
	if (copied != 0) {
		MailSMTPErrorCallBack("Failed to found mail tag");
		MAIL_LOG("Failed to read mail tag [%s].", szTag ? szTag : "");
		return -1;
	}
	if (MailReplaceTags(work.path, ppHash) != 0) {
		MailSMTPErrorCallBack("Failed to convert mail content.");
		MAIL_LOG("Failed to convert mail.");
		return -1;
	}
	if (!szSubject || !szBody || cbSubject <= 0 || cbBody <= 0) {
		MAIL_LOG("Bad parameter.");
		MAIL_LOG("Failed to get subject and content from temp file.");
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	}
	std::string text;
	if (ReadWhole(work.path, &text) != 0 ||
	    Split(text, szSubject, cbSubject, szBody, cbBody) != 0) {
		MAIL_LOG("Failed to get subject and content from temp file.");
		return -1;
	}
	return 0;
}
