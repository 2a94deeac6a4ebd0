/* Fuzz target: the reader and the rewriter of "/etc/hosts.deny".
 *
 * Input: one byte choosing which of the addresses read to delete, then the
 * file's content (any bytes). After the deletion the file must read as the
 * same addresses less every copy of the deleted one, in the same order; the
 * rewrite must only take out lines, as many as it reports, each naming the
 * address, and must leave the file untouched when it takes out none. The
 * file lives in a sandbox of its own. */
#include <cstdint>
#include <string>
#include <vector>

#include "line_diff.h"
#include "qelo/ftp.h"
#include "sandbox.h"
#include "slib/list.h"

using qelo::fuzz::Require;

namespace
{

constexpr char kDeny[] = "/etc/hosts.deny";

/* The addresses read, or false when the reader fails. */
bool ReadAddresses(std::vector<std::string> *out)
{
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	Require(list != nullptr, "a list");
	int n = ConnSecurityDenyIPEnum(&list);
	Require(n == -1 || n == int(list->nItem), "the count read differs from the list");
	for (int i = 0; i < n; i++)
		out->push_back(SzSLIBSzListGet(list, i));
	SLIBSzListFree(list);
	return n >= 0;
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
	qelo::fuzz::PutFile(kDeny, data + 1, size - 1);
	std::string before = qelo::fuzz::GetFile(kDeny);
	std::vector<std::string> read;
	if (!ReadAddresses(&read) || read.empty())
		return 0;
	std::string gone = read[data[0] % read.size()];

	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	Require(list != nullptr && SLIBSzListPush(&list, gone.c_str()) >= 0, "a list");
	int removed = ConnSecurityDenyIPDelete(list);
	SLIBSzListFree(list);
	std::string after = qelo::fuzz::GetFile(kDeny);
	if (removed <= 0) {
		Require(after == before, "the file changed without a line taken out");
		Require(removed == 0, "the deletion failed");
		return 0;
	}

	/* The lines left are the old ones in order, less those taken out. */
	auto kept = qelo::fuzz::SplitLines(after);
	size_t next = 0;
	int dropped = 0;
	for (auto line : qelo::fuzz::SplitLines(before)) {
		if (next < kept.size() && kept[next] == line) {
			next++;
			continue;
		}
		Require(line.find(gone) != std::string::npos, "a line of another address went");
		dropped++;
	}
	Require(next == kept.size(), "the rewrite changed or put in a line");
	Require(dropped == removed, "not as many lines went as reported");

	std::vector<std::string> left;
	Require(ReadAddresses(&left), "the rewritten file cannot be read");
	std::vector<std::string> want;
	for (const auto &a : read) {
		if (a != gone)
			want.push_back(a);
	}
	Require(left == want, "the addresses left differ");
	return 0;
}
