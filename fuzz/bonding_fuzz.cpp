/* Fuzz target: the reader of a bond from the kernel's files,
 * "/sys/class/net/bond0/bonding/slaves" and ".../mode" and the status file
 * "/proc/net/bonding/bond0".
 *
 * Input: two bytes giving the lengths of the slaves file and the mode file
 * (each cut to what is left), then the three files' contents in that order
 * (any bytes). A bond read names as slaves the names of the slaves file's
 * first line, each cut to its field and ended within it, at most eight, in
 * byte order, none twice; more names or a repeated one fail the read. The
 * mode is the one the mode file's first line names, or none (and then a
 * bond with slaves is read without one); only a bond in 802.3ad mode says
 * whether a partner was seen, and one is seen only where the status file
 * names a partner address. The files live on memory file systems laid over
 * those folders in a sandbox of its own. */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "line_diff.h"
#include "qelo/net.h"
#include "sandbox.h"
#include "slib/err.h"

using qelo::fuzz::Require;

namespace
{

constexpr char kSlaves[] = "/sys/class/net/bond0/bonding/slaves";
constexpr char kMode[] = "/sys/class/net/bond0/bonding/mode";
constexpr char kStatus[] = "/proc/net/bonding/bond0";

/* The first line, up to its first 0 byte. */
std::string_view FirstText(std::string_view file)
{
	return file.substr(0, std::min(file.find('\n'), file.find('\0')));
}

int ModeOf(std::string_view line)
{
	line = line.substr(0, 127);
	if (line.starts_with("802.3ad 4"))
		return QELO_BOND_MODE_8023AD;
	if (line.starts_with("balance-alb 6"))
		return QELO_BOND_MODE_BALANCE_ALB;
	if (line.starts_with("active-backup 1"))
		return QELO_BOND_MODE_ACTIVE_BACKUP;
	return QELO_BOND_MODE_NONE;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	qelo::fuzz::EnterSandbox({"/run", "/sys/class/net", "/proc/self/net"});
	qelo::fuzz::MakeFolders("/sys/class/net/bond0/bonding");
	qelo::fuzz::MakeFolders("/proc/net/bonding");
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);
	std::string_view slaves = rest.substr(0, data[0]);
	rest.remove_prefix(slaves.size());
	std::string_view mode = rest.substr(0, data[1]);
	std::string_view status = rest.substr(mode.size());
	qelo::fuzz::PutFile(kSlaves, slaves.data(), slaves.size());
	qelo::fuzz::PutFile(kMode, mode.data(), mode.size());
	qelo::fuzz::PutFile(kStatus, status.data(), status.size());

	QELONETLINKAGGR aggr;
	std::memset(&aggr, 0x5a, sizeof(aggr));
	int rc = QELONetLinkAggrGet("bond0", &aggr);

	std::vector<std::string> names;
	for (auto name : qelo::fuzz::SplitFields(FirstText(slaves)))
		names.emplace_back(name);
	/* Taken in the file's order: the first repeat, or the first name past
	 * the eighth, ends the read. */
	std::set<std::string> cut;
	int refusal = 0;
	for (const auto &name : names) {
		if (cut.size() == QELO_BOND_SLAVE_MAX) {
			refusal = ERR_BOND_FULL;
			break;
		}
		if (!cut.insert(name.substr(0, sizeof(aggr.rgszSlave[0]) - 1)).second) {
			refusal = ERR_BOND_SLAVE_EXISTS;
			break;
		}
	}
	bool fits = refusal == 0;
	if (rc != 0) {
		Require(rc == -1 && !fits, "a bond that fits was refused");
		Require(SLIBErrGet() == refusal, "a refusal with another code");
		return 0;
	}
	Require(fits, "too many or repeated slaves taken");
	Require(std::strcmp(aggr.szName, "bond0") == 0, "the bond's name");
	Require(aggr.cSlave == int(names.size()), "not every slave taken");
	for (int i = 0; i < aggr.cSlave; i++) {
		const char *slot = aggr.rgszSlave[i];
		Require(memchr(slot, '\0', sizeof(aggr.rgszSlave[i])) != nullptr,
		        "a slave's name not ended within its field");
		Require(cut.count(slot) == 1, "a slave that the file does not name");
		Require(i == 0 || std::strcmp(aggr.rgszSlave[i - 1], slot) < 0,
		        "the slaves are out of order");
	}
	if (names.empty()) {
		Require(aggr.iMode == QELO_BOND_MODE_NONE && aggr.fNoPartner == 0,
		        "a bond without slaves has a mode");
		return 0;
	}
	Require(aggr.iMode == ModeOf(FirstText(mode)), "the mode differs from the file's");
	if (aggr.iMode != QELO_BOND_MODE_8023AD) {
		Require(aggr.fNoPartner == 0, "a partner looked for outside 802.3ad");
		return 0;
	}
	Require(aggr.fNoPartner == 0 || aggr.fNoPartner == 1, "the partner flag");
	if (aggr.fNoPartner == 0) {
		constexpr std::string_view kLead = "\tPartner Mac Address: ";
		Require(status.find(kLead) != status.npos,
		        "a partner seen where the status file names none");
	}
	return 0;
}
