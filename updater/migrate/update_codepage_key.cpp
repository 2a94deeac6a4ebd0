/* A numeric code page of the settings file turned into its language code. */
#include "updt/migrate.h"

#include <cstdio>
#include <cstdlib>
#include <syslog.h>

#include "migrate_internal.h"
#include "qelo/conf.h"
#include "slib/file.h"
#include "slib/unicode.h"
#include "updt/status.h"

namespace
{

const char *LanguageOf(int codepage)
{
	static constexpr struct {
		int number;
		const char *code;
	} kTable[] = {{850, "enu"}, {852, "plk"}, {866, "rus"}, {932, "jpn"},
	              {936, "chs"}, {949, "krn"}, {950, "cht"}, {1254, "trk"}};
	for (const auto &entry : kTable)
		if (entry.number == codepage)
			return entry.code;
	return "enu";
}

} // namespace

void UpdateCodepageKey(const char *szKey) noexcept
{
	if (!szKey)
		return;
	char value[8] = {};
	if (SLIBFileGetKeyValue(updt::migrate::kQeloInfo, szKey, value, sizeof(value), 0) <= 0)
		std::snprintf(value, sizeof(value), "%s", "850");
	/* A retried update after a rollback finds the key converted already:
	 * "cht" must not become "enu". */
	if (SLIBUnicodeCodepageValueParse(SLIB_CODEPAGE_KIND_WIN, value) >= 0)
		return;
	const char *code = LanguageOf(std::atoi(value));
	if (QELOINFOSetKeyValue(szKey, code) < 0)
		UPDTStepError(LOG_ERR, "%s (%d) Failed to set key [%s] to value [%s]",
		              __FILE_NAME__, __LINE__, szKey, code);
}
