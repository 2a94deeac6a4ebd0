/* The version files' keys and the old single-disk model's saved configuration, for the analysis. */
#include "analysis_internal.h"

#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/statfs.h>
#include <syslog.h>

#include "slib/file.h"
#include "toolkit/paths.h"
#include "updt/driver.h"
#include "updt/flags.h"

namespace updt
{

namespace
{

/* Models whose old builds kept their configuration in "/writeable". */
constexpr const char *kOldSingleDiskModels[] = {
        "varnoke_ixp420_1hd",
        "qelorand_ixp420_1hd",
        "qelorand_powerpc_k4z+_1hd",
        "varnoke_powerpc_1hd",
};
constexpr int kOldSingleDiskLastBuild = 261;
constexpr char kDefaultFs[] = "defaultfs";

bool IsOldSingleDiskModel(const char *model)
{
	for (const char *name : kOldSingleDiskModels) {
		if (strcasecmp(model, name) == 0)
			return true;
	}
	return false;
}

bool HasWriteableArea()
{
	DIR *dir = opendir("/writeable");
	if (!dir)
		return false;
	(void) closedir(dir);
	return true;
}

/* "defaultfs" must be set in the running settings: taken from the factory
 * defaults, or "reiserfs". 0, or the exit code. */
int EnsureDefaultFs()
{
	char value[80] = {};
	if (SLIBFileGetKeyValue(slib::kQeloInfo, kDefaultFs, value, sizeof(value), 0) > 0)
		return 0;
	syslog(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", __FILE_NAME__, __LINE__, kAnalyze,
	       kDefaultFs, slib::kQeloInfo);
	if (SLIBFileGetKeyValue(slib::kQeloInfoDefaults, kDefaultFs, value, sizeof(value), 0) <=
	    0) {
		syslog(LOG_ERR, "%s:%d(%s): can not get [%s] in [%s]", __FILE_NAME__, __LINE__,
		       kAnalyze, kDefaultFs, slib::kQeloInfoDefaults);
		std::strcpy(value, "reiserfs");
	}
	if (SLIBFileSetKeyValue(slib::kQeloInfo, kDefaultFs, value, "%s=\"%s\"\n") > 0)
		return 0;
	syslog(LOG_ERR, "%s:%d(%s): can not set [%s=%s] to %s", __FILE_NAME__, __LINE__, kAnalyze,
	       kDefaultFs, value, slib::kQeloInfo);
	return UPDT_ERROR_UPDATE_DEFAULTFS;
}

} // namespace

int ANALYSISIReadVersion(const char *path, VersionKeys *keys) noexcept
{
	struct {
		const char *key;
		char *buf;
		int size;
	} const wanted[] = {
	        {"majorversion", keys->major, sizeof(keys->major)},
	        {"minorversion", keys->minor, sizeof(keys->minor)},
	        {"buildphase", keys->phase, sizeof(keys->phase)},
	        {"buildnumber", keys->build, sizeof(keys->build)},
	};
	for (int i = 0; i < 4; i++) {
		if (SLIBFileGetKeyValue(path, wanted[i].key, wanted[i].buf, wanted[i].size, 0) <= 0)
			return i;
	}
	return -1;
}

int ANALYSISIOldSingleDisk(int org_build, const char *new_model) noexcept
{
	if (org_build > kOldSingleDiskLastBuild || !IsOldSingleDiskModel(new_model) ||
	    !HasWriteableArea())
		return 0;
	gfSaveWriteableConfig = 1;
	if (int code = EnsureDefaultFs())
		return code;
	/* The saved configuration and logs must fit into what "/writeable" has left. */
	struct statfs st;
	std::memset(&st, 0, sizeof(st));
	if (statfs("/writeable", &st) != 0)
		return 0;
	uint64_t avail = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_bsize);
	return (avail >> 20) < 2 ? UPDT_ERROR_UPDATE_NO_ROOM : 0;
}

} // namespace updt
