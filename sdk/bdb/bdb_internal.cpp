/* Error mapping, file trust and bookkeeping values of the record store. */
#include "bdb_internal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "slibi/fail.h"
#include "toolkit/shared_dir.h"

namespace
{
constexpr char kSrc[] = "bdb_internal";
} // namespace

namespace qelo
{

int BDBIErrCode(BdbCall call, int err) noexcept
{
	switch (err) {
	case EIO:
		return call == BdbCall::Open ? ERR_OPEN_FAILED : ERR_IO;
	case EINTR:
		return call == BdbCall::Open ? ERR_OPEN_FAILED : ERR_INTERRUPTED;
	case ENOSPC:
		if (call == BdbCall::Get)
			break;
		return ERR_NO_SPACE;
	case EROFS:
		if (call == BdbCall::Close)
			return ERR_READ_ONLY_FS;
		break;
	case EINVAL:
		if (call == BdbCall::Open)
			return ERR_INVALID_ARGUMENT;
		break;
	case EACCES:
		if (call == BdbCall::Open)
			return ERR_PERMISSION_DENIED;
		break;
	case ENOENT:
		if (call == BdbCall::Open)
			return ERR_NO_SUCH_FILE;
		break;
	default:
		break;
	}
	switch (call) {
	case BdbCall::Open:
		return ERR_OPEN_FAILED;
	case BdbCall::Get:
		return ERR_DB_GET_FAILED;
	case BdbCall::Put:
		return ERR_DB_PUT_FAILED;
	case BdbCall::Del:
		return ERR_DB_DEL_FAILED;
	case BdbCall::Close:
		/* The close is the tree's only write-out: its failure must show
		 * even where the error number says nothing. */
		return ERR_WRITE_FAILED;
	}
	return 0;
}

bool BDBIFileTrusted(const struct stat &st) noexcept
{
	/* Root builds the caches that every process then reads. */
	return slib::SLIBISharedFileTrusted(st, true, slib::kSLIBINoOthersWrite);
}

int BDBIValueSet(PQELOBDB pDb, const char *szKey, uint32_t cbKey, uint32_t value) noexcept
{
	unsigned char image[4];
	slib::StoreLE32(image, value);
	return QELOBDbSet(pDb, szKey, cbKey, image, sizeof image);
}

int BDBIValueGet(PQELOBDB pDb, const char *szKey, uint32_t cbKey, uint32_t *pValue) noexcept
{
	void *data = nullptr;
	uint32_t cb_data = 0;
	if (QELOBDbGet(pDb, szKey, cbKey, &data, &cb_data) != 0) {
		QELOBDbBufFree(data);
		return -1;
	}
	/* A value of another length is not ours: reading 4 bytes of a shorter
	 * one would run past its end. */
	bool ok = cb_data == 4;
	if (ok)
		*pValue = slib::LoadLE32(static_cast<unsigned char *>(data));
	QELOBDbBufFree(data);
	return ok ? 0 : SLIB_FAIL(ERR_BAD_RECORD);
}

int BDBIValueGetBlock(PQELOBDB pDb, const char *szKey, uint32_t cbKey, void **ppData) noexcept
{
	if (!ppData || *ppData)
		return SLIB_FAIL(ERR_BAD_PARAMETER);
	uint32_t value = 0;
	if (BDBIValueGet(pDb, szKey, cbKey, &value) != 0)
		return -1;
	void *block = std::malloc(sizeof(int32_t));
	if (!block)
		return SLIB_FAIL(ERR_OUT_OF_MEMORY);
	int32_t host = static_cast<int32_t>(value);
	std::memcpy(block, &host, sizeof host);
	*ppData = block;
	return 0;
}

} // namespace qelo
