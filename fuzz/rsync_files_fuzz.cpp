/* Fuzz target: the readers and rewriters of the rsync service's files,
 * "/etc/rsyncd.conf" and "/etc/rsyncd.secrets": the conversions made before
 * the flash is written, and the account lines kept by the network backup.
 *
 * Input: one byte choosing the step, an account name up to the first line
 * feed, then the file's content (any bytes).
 * - The settings step may only add the line "use chroot = no", leaving the
 *   other lines byte for byte, and a second run changes nothing.
 * - The secrets step keeps, in order, the lines holding a '|', each with its
 *   part after the first '|' in base64: that part read back is the old one
 *   (or its encoding with its terminating 0). A second run keeps every
 *   part after the '|' as it is.
 * - Deleting an account takes out lines that begin with its whole name and
 *   ':' (compared without case), and no other; a secret read is the text
 *   after the first ':' of a line holding the name and ':'.
 * The files live in a sandbox of their own. */
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "line_diff.h"
#include "qelo/netbkp.h"
#include "sandbox.h"
#include "slib/str.h"
#include "slib/unicode.h"
#include "updt/migrate.h"

using qelo::fuzz::Require;

namespace
{

constexpr char kConf[] = "/etc/rsyncd.conf";
constexpr char kSecrets[] = "/etc/rsyncd.secrets";

void CheckConf(const std::string &before)
{
	UpdateRsyncdConf();
	std::string after = qelo::fuzz::GetFile(kConf);
	auto diff = qelo::fuzz::DiffLines(before, after);
	Require(diff.removed.empty(), "a settings line went");
	Require(diff.added.empty() ||
	                (diff.added.size() == 1 && diff.added[0] == "use chroot = no\n"),
	        "a line other than the chroot setting came in");
	UpdateRsyncdConf();
	Require(qelo::fuzz::GetFile(kConf) == after, "a second run changed the settings");
}

/* The bytes a base64 text stands for, or false when it is not base64. */
bool Decode(std::string_view text, std::string *out)
{
	std::vector<char> buf(text.size() + 1);
	int cb = int(text.size());
	if (Base64Decode(std::string(text).c_str(), int(text.size()), buf.data(), &cb) != 1)
		return false;
	out->assign(buf.data(), size_t(cb));
	return true;
}

/* again: the file was converted already. */
void CheckSecrets(const std::string &before, bool again = false)
{
	CheckAndUpdateRsyncdSecrets();
	std::string after = qelo::fuzz::GetFile(kSecrets);
	auto kept = qelo::fuzz::SplitLines(after);
	size_t next = 0;
	for (auto line : qelo::fuzz::SplitLines(before)) {
		std::string text(line.substr(0, line.find('\0')));
		if (SLIBStrTrimSpace(text.data(), nullptr) < 0)
			continue;
		text.resize(std::strlen(text.c_str()));
		size_t bar = text.find('|');
		if (bar == std::string::npos)
			continue;
		Require(next < kept.size(), "a line of an account went");
		std::string_view out = kept[next++];
		Require(out.ends_with('\n'), "a line written without its line feed");
		out.remove_suffix(1);
		std::string_view head(text.data(), bar + 1),
		        tail = std::string_view(text).substr(bar + 1);
		Require(out.starts_with(head), "the part before the '|' changed");
		std::string_view coded = out.substr(head.size());
		std::string plain;
		Require(Decode(coded, &plain), "a part after the '|' is no base64");
		/* The encoder stops at a group that starts with the 0. */
		Require(coded == tail ||
		                (!again && (plain == tail || plain == std::string(tail) + '\0')),
		        "a part after the '|' reads back differently");
	}
	Require(next == kept.size(), "a line came in");
	/* A second run only trims the lines again (a line in double quotes may
	 * have kept blanks at its ends). */
	if (!again)
		CheckSecrets(after, true);
}

/* The text upper-cased as names are compared; ASCII letters only where it
 * is no UTF-8. */
std::string Upper(const std::string &text)
{
	std::vector<char> buf(text.size() * 4 + 8);
	if (SLIBUnicodeUTF8StrUpper(text.c_str(), buf.data(), int(buf.size())) >= 0)
		return buf.data();
	std::string out = text.c_str();
	for (char &c : out)
		c = char(std::toupper(static_cast<unsigned char>(c)));
	return out;
}

void CheckAccount(const std::string &name, const std::string &before)
{
	char secret[4096];
	if (QELONetBackupGetServerPasswd(name.c_str(), secret, sizeof(secret)) == 0) {
		bool found = false;
		for (auto line : qelo::fuzz::SplitLines(before)) {
			size_t colon = line.find(':');
			found = found || (colon != line.npos &&
			                  std::string(line.substr(colon + 1)).starts_with(secret));
		}
		Require(found, "a secret read that no line holds");
	}

	Require(NetBackupDelSecret(name.c_str()) == 0, "deleting a secret failed");
	/* The lines left are the old ones in order, less lines of the account:
	 * those that begin with its whole name and ':', without case. */
	std::string key = Upper(name + ":");
	std::string after = qelo::fuzz::GetFile(kSecrets);
	auto kept = qelo::fuzz::SplitLines(after);
	size_t next = 0;
	for (auto line : qelo::fuzz::SplitLines(before)) {
		if (next < kept.size() &&
		    (kept[next] == line ||
		     (!line.ends_with('\n') && kept[next] == std::string(line) + "\n"))) {
			next++;
			continue;
		}
		std::string text(line.substr(0, line.find('\0')));
		Require(Upper(text).starts_with(key), "a line of another account went");
	}
	Require(next == kept.size(), "the deletion changed or put in a line");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	qelo::fuzz::EnterSandbox({"/etc", "/run", "/var/run"});
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
	size_t nl = rest.find('\n');
	std::string name(rest.substr(0, std::min(nl, rest.size())));
	name.resize(std::strlen(name.c_str()));
	std::string content(nl == rest.npos ? std::string_view{} : rest.substr(nl + 1));

	switch (data[0] % 3) {
	case 0:
		qelo::fuzz::PutFile(kConf, content);
		CheckConf(content);
		break;
	case 1:
		qelo::fuzz::PutFile(kSecrets, content);
		CheckSecrets(content);
		break;
	default:
		if (name.empty())
			return 0;
		qelo::fuzz::PutFile(kSecrets, content);
		CheckAccount(name, content);
	}
	return 0;
}
