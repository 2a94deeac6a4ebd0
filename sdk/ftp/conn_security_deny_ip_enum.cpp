#include "qelo/ftp.h"

#include <cerrno>
#include <cstring>

#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "internal/log.h"
#include "ftp_internal.h"
#include "qelo/net.h"
#include "slib/err.h"
#include "slib/str.h"
#include "toolkit/single_file.h"

int ConnSecurityDenyIPEnum(PSLIBSZLIST *ppList) noexcept
{
	if (!ppList || !*ppList)
		return -1;
	slib::StdioFile in{slib::SLIBIFopenRegular(qelo::kHostsDeny)};
	if (!in) {
		slib::SLIBILog(LOG_ERR, "%s: %s(%d) - fopen(%s) failed!! err=[%s]\n", __FILE_NAME__,
		               __func__, __LINE__, qelo::kHostsDeny, std::strerror(errno));
		return -1;
	}
	/* Each line whole, however long, as the wrappers and the deletion read
	 * it: the text that a fixed buffer would cut off a long rule is never a
	 * rule of its own, whatever it looks like. */
	slib::LineReader lines{in.get()};
	int got;
	while ((got = lines.Read()) > 0) {
		char *buf = lines.Data();
		if (buf[0] == '#' || buf[0] == '\n')
			continue;
		char *rest = buf;
		(void) strsep(&rest, ":");
		if (!rest)
			continue;
		char *client = strsep(&rest, ":");
		if (SLIBStrTrimSpace(client, nullptr) < 0 || !qelo::FTPIIsDottedQuad(client) ||
		    QELONetIsIPAddr(client) != 1)
			continue;
		if (SLIBSzListPush(ppList, client) < 0) {
			slib::SLIBILog(
			        LOG_ERR, "%s: %s(%d) - SLIBSzListPush(%s) failed!! err=[%d]\n",
			        __FILE_NAME__, __func__, __LINE__, qelo::kHostsDeny, SLIBErrGet());
			return -1;
		}
	}
	if (got < 0) {
		slib::SLIBILog(LOG_ERR, "%s: %s(%d) - getline(%s) failed!! err=[%s]\n",
		               __FILE_NAME__, __func__, __LINE__, qelo::kHostsDeny,
		               std::strerror(errno));
		return -1;
	}
	return static_cast<int>((*ppList)->nItem);
}
