/* The texts of the exit codes. */
#include "updt/driver.h"

namespace
{

constexpr const char *kNames[UPDT_ERROR_COUNT] = {
        "upgrade_success",      "error_dirop",          "error_dirop",
        "error_dirop",          "error_bootmediaop",    "error_bootmediaop",
        "error_read_ver",       "error_read_patch_ver", "error_read_mod",
        "error_read_patch_mod", "error_version",        "error_model",
        "error_company",        "error_patch",          "error_update_unknown",
        "error_update_unknown", "error_update_unknown", "error_update_unknown",
        "error_update_unknown", "error_update_unknown", "error_update_unknown",
        "error_update_unknown", "error_update_unknown", "error_memory",
        "error_reboot",
};

} // namespace

const char *SzUPDTGetErrorName(int code) noexcept
{
	if (code < 0 || code >= UPDT_ERROR_COUNT)
		return nullptr;
	return kNames[code];
}
