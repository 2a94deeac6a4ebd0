#include "qelo/net.h"

#include <cstdio>
#include <string>

#include "slibi/fail.h"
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
	std::string path = std::string("/sys/class/net/") + szBond + "/bonding/slaves";
	slib::StdioFile fp{std::fopen(path.c_str(), "re")};
	if (!fp)
		return SLIB_FAIL(ERR_OPEN_FAILED);
	char *line = nullptr;
	size_t cap = 0;
	ssize_t got = getline(&line, &cap, fp.get());
	slib::MallocPtr<char> hold{line};
	if (got < 0) {
		if (std::ferror(fp.get()))
			return SLIB_FAIL(ERR_READ_FAILED);
		return 0; /* an empty file: no slaves */
	}
	return SLIBStrTok(line, " \t\n", ppList);
}
