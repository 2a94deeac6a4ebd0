#include "slib/hash.h"

#include <cstdio>

#include "slibi/fail.h"
#include "hash_internal.h"

namespace
{
constexpr char kSrc[] = "hash_hash2file";
} // namespace

int SLIBSzHashHash2File(FILE *fp, const char *szSection, const SLIBSZHASH *pHash,
                        const char *szFormat) noexcept
{
	if (!fp)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	bool quoted = false;
	if (slib::SLIBIKvCheckFormat(szFormat, &quoted) < 0 ||
	    slib::SLIBIKvCheckHash(pHash, quoted, false) < 0)
		return -1;
	const char *format = szFormat ? szFormat : "%s=%s\n";

	if (szSection && std::fprintf(fp, "[%s]\n", szSection) < 0)
		return SLIB_FAIL(ERR_WRITE_FAILED);
	for (intptr_t i = 0; pHash && i < pHash->nBucket; i++) {
		const SLIBSZHASHBUCKET &bucket = pHash->rgBucket[i];
		if (!slib::InUse(bucket))
			continue;
#pragma GCC diagnostic push
			/* Checked above: two "%s" conversions and nothing else. */
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
		int rc = std::fprintf(fp, format, bucket.szKey, bucket.szValue);
#pragma GCC diagnostic pop
		if (rc < 0)
			return SLIB_FAIL(ERR_WRITE_FAILED);
	}
	return 0;
}
