#include "updt/analysis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>

#include "analysis_internal.h"
#include "slib/file.h"
#include "toolkit/paths.h"
#include "updt/driver.h"
#include "updt/flags.h"
#include "updt/status.h"
#include "updt/step_files.h"

using updt::kAnalyze;

namespace
{

constexpr char kDefaultsVersion[] = UPDT_SYSTEM_VERSION;
constexpr int kRecoverFisBuild = 284;
constexpr char kRecoverFisModel[] = "qelorand_powerpc_k4z+_1hd";
constexpr int kOldKernelLastBuild = 350;
constexpr size_t kModelCompare = 32;

/* Model strings: 32 characters and the terminator; a longer one is a failed read. */
using Model = char[33];

bool ReadModel(const char *path, Model model)
{
	return SLIBFileGetKeyValue(path, "unique", model, sizeof(Model), 0) > 0;
}

/* What is wrong with the patch's VERSION file, or nullptr when it can be read. */
const char *VersionFileFault(const char *path)
{
	struct stat st;
	if (stat(path, &st) != 0)
		return errno == ENOENT ? "is missing" : "cannot be examined";
	if (!S_ISREG(st.st_mode))
		return "is not a regular file";
	if (st.st_size == 0)
		return "is empty";
	if (!(st.st_mode & S_IRUSR))
		return "is not readable by its owner";
	return nullptr;
}

/* The two VERSION files, their numbers and models. */
struct Versions {
	Model org_model, new_model;
	updt::VersionKeys org, cur;
	char extract[128];
	int org_major, org_build, new_major, new_build;
	int64_t extract_kib;
};

int ReadRunning(Versions &v)
{
	static const char *const kFail[] = {"major version", "minor version", "buildphase",
	                                    "buildnumber"};
	if (!ReadModel(slib::kQeloInfoDefaults, v.org_model)) {
		syslog(LOG_ERR, "%s(%d): fail to read the model string (key \"unique\") of [%s]",
		       kAnalyze, __LINE__, slib::kQeloInfoDefaults);
		return UPDT_ERROR_READ_MOD;
	}
	int bad = updt::ANALYSISIReadVersion(kDefaultsVersion, &v.org);
	if (bad >= 0) {
		syslog(LOG_ERR, "%s(%d): fail to read %s", kAnalyze, __LINE__, kFail[bad]);
		return UPDT_ERROR_READ_VER;
	}
	v.org_major = static_cast<int>(std::strtol(v.org.major, nullptr, 10));
	v.org_build = static_cast<int>(std::strtol(v.org.build, nullptr, 10));
	if (v.org_major == 0 || v.org_build == 0) {
		syslog(LOG_ERR, "%s(%d): buildnumber or major version == 0", kAnalyze, __LINE__);
		return UPDT_ERROR_READ_VER;
	}
	return 0;
}

int ReadPatch(const char *path, Versions &v)
{
	static const char *const kFail[] = {"major version", "minor version", "build phase",
	                                    "build number"};
	if (!ReadModel(path, v.new_model)) {
		syslog(LOG_ERR, "%s(%d): fail to read the model string (key \"unique\") of [%s]",
		       kAnalyze, __LINE__, path);
		return UPDT_ERROR_READ_PATCH_MOD;
	}
	int bad = updt::ANALYSISIReadVersion(path, &v.cur);
	if (bad >= 0) {
		syslog(LOG_ERR, "%s(%d): fail to read new %s", kAnalyze, __LINE__, kFail[bad]);
		return UPDT_ERROR_READ_PATCH_VER;
	}
	if (SLIBFileGetKeyValue(path, "extractsize", v.extract, sizeof(v.extract), 0) <= 0) {
		syslog(LOG_ERR, "%s(%d): fail to get patch size", kAnalyze, __LINE__);
		return UPDT_ERROR_READ_PATCH_VER;
	}
	v.new_major = static_cast<int>(std::strtol(v.cur.major, nullptr, 10));
	v.new_build = static_cast<int>(std::strtol(v.cur.build, nullptr, 10));
	v.extract_kib = std::strtoll(v.extract, nullptr, 10);
	if (v.new_major == 0 || v.new_build == 0) {
		syslog(LOG_ERR, "%s(%d): buildnumber or major version == 0", kAnalyze, __LINE__);
		return UPDT_ERROR_READ_PATCH_VER;
	}
	return 0;
}

int Compare(const Versions &v)
{
	if (v.new_major <= 1 || v.org_major <= 1) {
		syslog(LOG_ERR, "%s:%d orgMajorVersion=%d", __FILE_NAME__, __LINE__, v.org_major);
		return UPDT_ERROR_PATCH;
	}
	if (v.new_build <= v.org_build) {
		syslog(LOG_ERR, "%s(%d): orgBuildNumber = %d, newBuildNumber=%d", kAnalyze,
		       __LINE__, v.org_build, v.new_build);
		return UPDT_ERROR_VERSION;
	}
	if (!v.org_model[0] || !v.new_model[0] ||
	    strncasecmp(v.org_model, v.new_model, kModelCompare) != 0) {
		syslog(LOG_ERR, "%s(%d): szOrgCompany = [%s], szNewCompany=[%s]", kAnalyze,
		       __LINE__, v.org_model, v.new_model);
		return UPDT_ERROR_COMPANY;
	}
	return 0;
}

} // namespace

int ErrUPDTIAnalyze_WholeSystem(void) noexcept
{
	char path[512];
	std::snprintf(path, sizeof(path), "%s/%s", gszWorkDir, "VERSION");
	if (const char *fault = VersionFileFault(path)) {
		syslog(LOG_ERR, "%s(%d): the file [%s] %s", kAnalyze, __LINE__, path, fault);
		return UPDT_ERROR_READ_PATCH_VER;
	}
	Versions v{};
	if (int code = ReadRunning(v))
		return code;
	if (int code = ReadPatch(path, v))
		return code;
	if (int code = Compare(v))
		return code;

	/* The layout and kernel flags are raised even when a later check refuses
	 * the patch. */
	if (int code = updt::ANALYSISIOldSingleDisk(v.org_build, v.new_model))
		return code;
	if (v.org_build == kRecoverFisBuild && gfSingleDisk &&
	    strncasecmp(v.org_model, kRecoverFisModel, kModelCompare) == 0)
		gfRecoverFISDirTable = 1;
	if (v.org_build <= kOldKernelLastBuild)
		gfNewKernel = 0;

	if (UPDTIsSysPartitionSufficient(v.extract_kib) != 1) {
		(void) UPDTSetExtraMessage("System volume is insufficient to extract upgrade "
		                           "patch, please backup all files and restore to factory "
		                           "default.");
		return UPDT_ERROR_UPDATE_NO_ROOM;
	}
	if (!gfNoInitrd)
		UPDTSetUpdateFlags(v.org_build);

	char line[256];
	std::snprintf(line, sizeof(line), "Upgrade from version %s.%s.%s.%s to version %s.%s.%s.%s",
	              v.org.major, v.org.minor, v.org.phase, v.org.build, v.cur.major, v.cur.minor,
	              v.cur.phase, v.cur.build);
	UPDTWriteLog(line);
	return 0;
}
