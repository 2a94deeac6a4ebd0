/* Fuzz target: the reader and the writer of the backup sets,
 * "/etc/qelonetbkp.conf" and "/etc/qelolocalbkp.conf".
 *
 * Input: one byte (its low bit the kind of set, the rest which set read to
 * write back), then the file's content (any bytes). The reader must give no
 * more sets than the file has headers. A set written back under its own
 * name must read back as it was read, and so must every other set; the
 * other sets of the same name take its fields. A set refused (a value
 * holding a double quote or a carriage return, a kept key that reads as a
 * comment or as another key) leaves the file as it was. A file on whose
 * lines the reader and the writer disagree (see Plain) is only read. The
 * files live in a sandbox of their own. */
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "qelo/backup.h"
#include "qelo/share.h"
#include "slib/file.h"
#include "slib/hash.h"
#include "slib/list.h"
#include "line_diff.h"
#include "sandbox.h"

using qelo::fuzz::Require;

namespace
{

/* A set as its fields' texts, to compare sets of either kind. */
using Fields = std::vector<std::string>;

Fields NetFields(const QELONETBKPCONF *c)
{
	Fields f;
	for (int n : {c->iLastBkpStatus, c->fSsh, c->fBlockBkp, c->fIncrBkp, c->iServerType})
		f.push_back(std::to_string(n));
	for (const char *s :
	     {c->szName, c->szServer, c->szServerIP, c->szAuthUser, c->szServerPass,
	      c->szLastBkpTime, c->szModule, c->szServerPass2, c->szBkpShares, c->szBkpApps}) {
		Require(s != nullptr, "a text field left NULL");
		f.push_back(s);
	}
	return f;
}

Fields LocalFields(const QELOLOCALBKPCONF *c)
{
	Require(c->iDestType >= -1 && c->iDestType <= LOCALBKP_DEST_ESATABKP,
	        "a destination type out of range");
	Fields f{std::to_string(c->iDestType), std::to_string(c->fIncrBkp)};
	for (const char *s : {c->szName, c->szDestId, c->szDestShare, c->szBkpShares, c->szBkpApps,
	                      c->szLastBkpTime, c->szLastBkpResult}) {
		Require(s != nullptr, "a text field left NULL");
		f.push_back(s);
	}
	return f;
}

/* Whether a key would read back as another one: blanks at its ends, or
 * double quotes around it, which every reader takes off; or a double quote
 * first, which written before the value in double quotes encloses the whole
 * line in a pair that the reader takes off before it splits the line. */
bool TrimsToAnother(std::string_view key)
{
	const char *blanks = " \t\r\n";
	return !key.empty() && (std::strchr(blanks, key.front()) ||
	                        std::strchr(blanks, key.back()) || key.front() == '"');
}

/* Whether the section of name holds a line the section writer refuses: a
 * value with a double quote, or a key that would read as a comment or a
 * header, or as another key, or that holds a carriage return. */
bool OddSection(const char *file, const char *name)
{
	PSLIBSZHASH hash = SLIBSzHashAlloc(1024);
	PSLIBSZLIST keys = PslSLIBSzListAlloc(512);
	Require(hash && keys, "a hash");
	bool odd = false;
	if (SLIBFileGetSection(file, name, &hash) > 0 && SLIBSzHashEnumKey(hash, &keys) > 0) {
		for (int i = 0; i < int(keys->nItem); i++) {
			const char *key = SzSLIBSzListGet(keys, i);
			odd = odd || (*key && std::strchr("#;[", *key)) || std::strchr(key, '\r') ||
			      TrimsToAnother(key) ||
			      std::strchr(SzSLIBSzHashGetValue(hash, key), '"');
		}
	}
	SLIBSzListFree(keys);
	SLIBSzHashFree(hash);
	return odd;
}

/* Whether the reader takes the whole name of a header: it cuts the text
 * after '[' at BACKUP_SET_NAME_MAX bytes before it looks for the ']'. */
bool WholeName(std::string_view line)
{
	const std::string header(line);
	std::string whole(header.size() + 1, '\0');
	char cut[BACKUP_SET_NAME_MAX + 1];
	Require(QELOShareParseSectionName(header.c_str(), whole.data(), int(whole.size())) == 0 &&
	                QELOShareParseSectionName(header.c_str(), cut, sizeof cut) == 0,
	        "a header's name cannot be parsed");
	return std::strcmp(whole.c_str(), cut) == 0;
}

/* Whether the line, without its blanks, is in double quotes: the reader
 * takes them off the whole line before it splits key from value, the
 * section writer off the key and the value apart, and so the two take
 * different keys from it. */
bool Quoted(std::string_view line)
{
	const char *blanks = " \t\r\n";
	size_t first = line.find_first_not_of(blanks), last = line.find_last_not_of(blanks);
	return first != line.npos && last > first && line[first] == '"' && line[last] == '"';
}

/* Whether the reader and the section writer agree on the file's lines: the
 * reader's lines end at a NUL byte where the writer's run on to the line
 * feed, the writer ends a section at any line that starts with '[', where
 * the reader takes only a header, and finds a section by its whole name,
 * which the reader may cut; a quoted line is split apart (see Quoted). */
bool Plain(const std::string &text)
{
	if (text.find('\0') != std::string::npos)
		return false;
	for (auto line : qelo::fuzz::SplitLines(text)) {
		if (!line.starts_with('[')) {
			if (Quoted(line))
				return false;
			continue;
		}
		if (!SLIBFileIsSectionLine(line.data(), int(line.size())) || !WholeName(line))
			return false;
	}
	return true;
}

/* The sets read, in order; false when the reader fails. With pick, the
 * set of that index (modulo the count) is written back under its name. */
bool ReadSets(int type, std::vector<Fields> *out, const unsigned *pick = nullptr)
{
	void **sets = nullptr;
	int n = QELOBackupConfGetAll(&sets, type);
	const char *file = type == BACKUP_TYPE_NETBKP ? SZF_NETBKP_CONF : SZF_LOCALBKP_CONF;
	if (n < 0) {
		Require(sets == nullptr, "a failed read left an array");
		return false;
	}
	Require(n <= QELOBackupConfSectionCount(file), "more sets than headers");
	for (int i = 0; i < n; i++) {
		Require(sets[i] != nullptr, "a set slot left empty");
		out->push_back(type == BACKUP_TYPE_NETBKP
		                       ? NetFields(static_cast<PQELONETBKPCONF>(sets[i]))
		                       : LocalFields(static_cast<PQELOLOCALBKPCONF>(sets[i])));
	}
	if (pick && n > 0) {
		void *set = sets[*pick % unsigned(n)];
		const char *name =
		        (*out)[*pick % unsigned(n)][type == BACKUP_TYPE_NETBKP ? 5 : 2].c_str();
		std::string before = qelo::fuzz::GetFile(file);
		/* A double quote inside a value is refused, the set's own or one of
		 * the keys of its section kept for other programs (the value is
		 * written between double quotes), and so are kept keys that would
		 * not read back as keys and, as other readers end a line there, a
		 * carriage return in the set's own texts. */
		bool quoted = OddSection(file, name);
		int rc = type == BACKUP_TYPE_NETBKP
		                 ? QELONetBkpConfSetOne(static_cast<PQELONETBKPCONF>(set)->szName,
		                                        static_cast<PQELONETBKPCONF>(set))
		                 : QELOLocalBkpConfSetOne(
		                           static_cast<PQELOLOCALBKPCONF>(set)->szName,
		                           static_cast<PQELOLOCALBKPCONF>(set));
		for (const auto &text : (*out)[*pick % unsigned(n)])
			quoted = quoted || text.find_first_of("\"\r") != std::string::npos;
		Require(rc == 0 || quoted, "a set read cannot be written back");
		Require(rc == 0 || qelo::fuzz::GetFile(file) == before,
		        "a refused set changed the file");
		if (rc != 0)
			out->clear();
	}
	QELOBackupConfFreeAll(sets, n, type);
	return true;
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
	const int type = data[0] & 1 ? BACKUP_TYPE_LOCALBKP : BACKUP_TYPE_NETBKP;
	const char *file = type == BACKUP_TYPE_NETBKP ? SZF_NETBKP_CONF : SZF_LOCALBKP_CONF;
	qelo::fuzz::PutFile(file, data + 1, size - 1);

	std::vector<Fields> before;
	const unsigned pick = data[0] >> 1u;
	const bool plain = Plain(qelo::fuzz::GetFile(file));
	if (!ReadSets(type, &before, plain ? &pick : nullptr) || !plain || before.empty())
		return 0;
	const Fields &written = before[pick % before.size()];
	const size_t name_at = type == BACKUP_TYPE_NETBKP ? 5 : 2;
	std::vector<Fields> after;
	Require(ReadSets(type, &after), "the rewritten file cannot be read");
	Require(after.size() == before.size(), "the number of sets changed");

	/* Every section of the name is rewritten with the set written. */
	for (size_t i = 0; i < before.size(); i++) {
		bool same_name = before[i][name_at] == written[name_at];
		Require(after[i] == (same_name ? written : before[i]),
		        same_name ? "the set written reads back differently"
		                  : "another set changed");
	}
	return 0;
}
