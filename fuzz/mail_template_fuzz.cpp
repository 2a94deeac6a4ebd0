/* Fuzz target: the reader of the notification mails' template file,
 * "/usr/qelo/qeloman/webman/texts/<language>/mails", and the filling in of
 * its placeholders.
 *
 * Input: the section's tag up to the first line feed, then the template
 * file (any bytes). The mail read is the tagged section's lines, up to the
 * next header, each without its trailing blanks and line end, with every
 * placeholder of the mail's table (the caller's and the system's own, in
 * the table's order, an inserted text not searched again) replaced by its
 * value; its "Subject:" line is the subject and the rest the body, both cut
 * to their buffers. A template without the section, or a mail without a
 * subject line, is refused. The files live in a sandbox of its own. */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "qelo/mail.h"
#include "sandbox.h"
#include "slib/hash.h"
#include "slib/list.h"

using qelo::fuzz::Require;

namespace
{

constexpr char kTemplate[] = "/usr/qelo/qeloman/webman/texts/enu/mails";

/* The section's lines as the reader copies them; false when it is absent. */
bool Section(std::string_view file, const std::string &tag, std::string *out)
{
	bool found = false;
	while (!file.empty()) {
		size_t end = std::min(file.find('\n'), file.size() - 1) + 1;
		std::string_view raw = file.substr(0, end);
		file.remove_prefix(end);
		std::string line(raw.substr(0, raw.find('\0')));
		if (raw.size() > 2 && raw[0] == '[') {
			if (found)
				break;
			size_t close = line.rfind(']');
			found = close != std::string::npos && line.substr(1, close - 1) == tag;
			continue;
		}
		if (!found)
			continue;
		while (!line.empty() && std::strchr("\t \r\n", line.back()))
			line.pop_back();
		*out += line + "\n";
	}
	return found;
}

void Replace(std::string *text, const std::string &key, const std::string &value)
{
	for (size_t at = 0; (at = text->find(key, at)) != std::string::npos; at += value.size())
		text->replace(at, key.size(), value);
}

std::string Cut(const std::string &text, size_t cb)
{
	return text.substr(0, cb - 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	qelo::fuzz::EnterSandbox({"/etc", "/run", "/var/run", "/tmp"});
	qelo::fuzz::OverlayFolder("/usr");
	qelo::fuzz::MakeFolders("/usr/qelo/qeloman/webman/texts/enu");
	/* A host name of the sandbox's own, and only a loopback interface, in name
	 * spaces of its own. */
	Require(unshare(CLONE_NEWUTS | CLONE_NEWNET) == 0 && sethostname("qelobox", 7) == 0,
	        "a host name");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string_view input(reinterpret_cast<const char *>(data), size);
	size_t nl = input.find('\n');
	if (nl == input.npos)
		return 0;
	std::string tag(input.substr(0, nl));
	tag.resize(std::strlen(tag.c_str()));
	std::string_view file = input.substr(nl + 1);
	qelo::fuzz::PutFile(kTemplate, file.data(), file.size());

	PSLIBSZHASH hash = SLIBSzHashAlloc(512);
	Require(hash != nullptr && SLIBSzHashSetValue(&hash, "%USER%", "alice") >= 0 &&
	                SLIBSzHashSetValue(&hash, "%SHARE%", "docs 2") >= 0,
	        "a table");
	char subject[64], body[512];
	std::memset(subject, 0x5a, sizeof subject);
	std::memset(body, 0x5a, sizeof body);
	int rc = QELOMailReadByTagAndConvert("enu", tag.c_str(), subject, sizeof subject, body,
	                                     sizeof body, &hash);

	std::string text;
	bool found = Section(file, tag, &text);
	PSLIBSZLIST keys = PslSLIBSzListAlloc(512);
	Require(keys != nullptr && SLIBSzHashEnumKey(hash, &keys) >= 0, "the table's keys");
	for (intptr_t i = 0; found && i < keys->nItem; i++)
		Replace(&text, keys->rgszItem[i], SzSLIBSzHashGetValue(hash, keys->rgszItem[i]));
	SLIBSzListFree(keys);
	SLIBSzHashFree(hash);

	size_t s = text.find("Subject:");
	size_t e = s == text.npos ? s : text.find('\n', s);
	if (!found || e == text.npos) {
		Require(rc == -1, "a mail read without its section or subject");
		return 0;
	}
	Require(rc == 0, "a mail with its section and subject refused");
	Require(subject == Cut(text.substr(s + 8, e - s - 8), sizeof subject),
	        "the subject differs from the template's");
	size_t rest = text.find_first_not_of("\r\n ", e + 1);
	text.erase(s, (rest == text.npos ? text.size() : rest) - s);
	Require(body == Cut(text, sizeof body), "the body differs from the template's");
	return 0;
}
