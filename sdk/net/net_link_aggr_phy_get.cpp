#include "qelo/net.h"

#include <cstdio>
#include <string>

#include "slibi/fail.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "net_internal.h"
#include "slib/str.h"

namespace
{
constexpr char kSrc[] = "net_link_aggr_phy_get";
}

int QELONetLinkAggrPhyGet(const char *szBond, PSLIBSZLIST *ppList) noexcept
{
	if (!szBond || !*szBond || !qelo::NETINameFits(szBond) || !ppList || !*ppList)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	std::string path = std::string(qelo::kSysClassNet) + szBond + "/bonding/slaves";
	slib::StdioFile fp{std::fopen(path.c_str(), "re")};
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	slib::LineReader in(fp.get());
	int got = in.Read();
	if (got < 0)
		return SLIB_FAIL(ERR_READ_FAILED);
	if (got == 0)
		return 0; /* an empty file: no slaves */
	return SLIBStrTok(in.Data(), " \t\n", ppList);
}
