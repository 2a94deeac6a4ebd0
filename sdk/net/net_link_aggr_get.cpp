#include "qelo/net.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "slibi/fail.h"
#include "toolkit/raii.h"
#include "net_internal.h"
#include "internal/holder.h"
#include "internal/log.h"

namespace
{
constexpr char kSrc[] = "net_link_aggr_get";

constexpr struct {
	const char *kernel;
	int mode;
} kModes[] = {
        {"802.3ad 4", QELO_BOND_MODE_8023AD},
        {"balance-alb 6", QELO_BOND_MODE_BALANCE_ALB},
        {"active-backup 1", QELO_BOND_MODE_ACTIVE_BACKUP},
};

/* The first line of the mode file, without its line feed; -1 with the code. */
int ReadModeLine(const char *szBond, std::string *line)
{
	std::string path = std::string(qelo::kSysClassNet) + szBond + "/bonding/mode";
	slib::StdioFile fp{std::fopen(path.c_str(), "re")};
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	char buf[128];
	if (!std::fgets(buf, sizeof(buf), fp.get())) {
		if (std::ferror(fp.get()))
			return SLIB_FAIL(ERR_READ_FAILED);
		buf[0] = '\0';
	}
	buf[std::strcspn(buf, "\n")] = '\0';
	*line = buf;
	return 0;
}

/* Whether the bond status file names a partner switch. */
bool PartnerSeen(const char *szBond)
{
	std::string path = std::string("/proc/net/bonding/") + szBond;
	slib::StdioFile fp{std::fopen(path.c_str(), "re")};
	if (!fp) {
		SLIBErrSet(ERR_BOND_SLAVE_NOT_FOUND, kSrc, __LINE__);
		return false;
	}
	constexpr std::string_view kLead = "\tPartner Mac Address: ";
	char buf[256];
	while (std::fgets(buf, sizeof(buf), fp.get())) {
		std::string_view line = buf;
		if (!line.starts_with(kLead))
			continue;
		line.remove_prefix(kLead.size());
		constexpr std::string_view kBlank = " \t\r\n";
		size_t from = line.find_first_not_of(kBlank);
		if (from == std::string_view::npos)
			return false;
		line.remove_prefix(from);
		/* The line feed ends the address; a last line may lack it. */
		line = line.substr(0, line.find_last_not_of(kBlank) + 1);
		return line != "00:00:00:00:00:00";
	}
	return false;
}

} // namespace

int QELONetLinkAggrGet(const char *szBond, QELONETLINKAGGR *pAggr) noexcept
{
	if (!szBond || !*szBond || !pAggr || !qelo::NETINameFits(szBond))
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::memset(pAggr, 0, sizeof(*pAggr));
	std::memcpy(pAggr->szName, szBond, std::strlen(szBond));

	qelo::ListHolder slaves{PslSLIBSzListAlloc(1024)};
	if (!slaves.p)
		return -1;
	int count = QELONetLinkAggrPhyGet(szBond, &slaves.p);
	if (count <= 0)
		return 0; /* no slaves, or none readable: no bond */
	for (int i = 0; i < count; ++i)
		if (QELONetLinkAggrOptSlaveAdd(pAggr, SzSLIBSzListGet(slaves.p, i)) != 0)
			return -1;

	std::string mode;
	if (ReadModeLine(szBond, &mode) != 0)
		return -1;
	for (const auto &m : kModes)
		if (mode.compare(0, std::strlen(m.kernel), m.kernel) == 0)
			pAggr->iMode = m.mode;
	if (pAggr->iMode == QELO_BOND_MODE_NONE) {
		QELO_LOG(LOG_ERR, "Non-supported bonding mode [%s]", mode.c_str());
		return 0;
	}
	if (pAggr->iMode == QELO_BOND_MODE_8023AD)
		pAggr->fNoPartner = PartnerSeen(szBond) ? 0 : 1;
	return 0;
}
