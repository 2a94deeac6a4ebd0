/* The error record of a failure names the source file that recorded it and
 * a line of that file, also when the failure happened in a module's
 * internal helpers or the shared cache engine, and when clean-up ran
 * after it. */
#include "slib/err.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "qelo/backup.h"
#include "qelo/group.h"
#include "qelo/share.h"
#include "qelo/user.h"
#include "support/inside.h"
#include "support/sandbox.h"

namespace
{

namespace fs = std::filesystem;

const std::string kLongName(600, 'a');

/* Whether a source file of the product layers whose stem is stem records a
 * failure at line (the line names SLIB_FAIL or __LINE__). */
bool RecordsAt(const char *stem, int line)
{
	for (const char *layer : {"core", "sdk", "toolkit", "updater"}) {
		for (const auto &e :
		     fs::recursive_directory_iterator(fs::path(QELO_SOURCE_DIR) / layer)) {
			const fs::path &p = e.path();
			if (p.stem() != stem || (p.extension() != ".cpp" && p.extension() != ".h"))
				continue;
			std::ifstream in(p);
			std::string text;
			for (int n = 1; std::getline(in, text) && n <= line; n++)
				if (n == line && (text.find("SLIB_FAIL") != std::string::npos ||
				                  text.find("__LINE__") != std::string::npos))
					return true;
		}
	}
	return false;
}

struct FailCase {
	const char *name;
	int (*call)();
	int code;
	const char *stem;
};

const FailCase kFailures[] = {
        {"UserGetLongName",
         [] {
	         PQELOUSER user = nullptr;
	         return QELOUserGet(kLongName.c_str(), &user);
         },
         ERR_BUFFER_TOO_SMALL, "user_internal_record"},
        {"UserLineShort",
         [] {
	         void *buf = nullptr;
	         uint32_t cb = 0;
	         return QELOUserDBUnpackPasswd("root:x", &buf, &cb);
         },
         ERR_BAD_RECORD, "user_internal_record"},
        {"GroupGetLongName",
         [] {
	         PQELOGROUP group = nullptr;
	         return QELOGroupGet(kLongName.c_str(), &group);
         },
         ERR_BUFFER_TOO_SMALL, "group_internal"},
        /* The group operations record under their own files' names. */
        {"GroupSetNull", [] { return QELOGroupSet(nullptr, nullptr); }, ERR_BAD_PARAMETER,
         "group_set"},
        {"GroupDBSetNull", [] { return QELOGroupDBSet(nullptr, nullptr, 0, nullptr); },
         ERR_BAD_PARAMETER, "group_db_set"},
        {"ShareDeleteLongName",
         [] {
	         PQELOSHAREDB db = QELOShareDBOpen();
	         if (!db)
		         return 0;
	         int rc = QELOShareDBDelete(db, kLongName.c_str());
	         QELOShareDBClose(db);
	         return rc;
         },
         ERR_BUFFER_TOO_SMALL, "share_internal"},
        {"NetBkpNameWithLineFeed",
         [] {
	         char empty[] = "", name[] = "set\nx";
	         QELONETBKPCONF conf{};
	         conf.szName = name;
	         for (char **field : {&conf.szServer, &conf.szServerIP, &conf.szAuthUser,
	                              &conf.szServerPass, &conf.szLastBkpTime, &conf.szModule,
	                              &conf.szServerPass2, &conf.szBkpShares, &conf.szBkpApps})
		         *field = empty;
	         return QELONetBkpConfSetOne(nullptr, &conf);
         },
         ERR_BAD_PARAMETER, "backup_internal"},
        /* Removing the temporary file after the failed dump must not wipe
         * where the failure was recorded. */
        {"ShareDumpTempBlocked",
         [] {
	         PQELOSHAREDB db = QELOShareDBOpen();
	         if (!db)
		         return 0;
	         (void) mkdir(QELO_SHARE_CONF_TMP, 0700);
	         int rc = QELOShareDBDump(db);
	         QELOShareDBClose(db);
	         (void) rmdir(QELO_SHARE_CONF_TMP);
	         return rc;
         },
         ERR_OPEN_FAILED, "share_db_dump"},
};

TEST(ErrSource, FailuresNameTheirOwnFileAndLine)
{
	QELO_RUN_IN_SANDBOX("base", "accounts", "shares");
	for (const auto &c : kFailures) {
		SCOPED_TRACE(c.name);
		SLIBErrSetCode(0);
		EXPECT_EQ(c.call(), -1);
		EXPECT_EQ(SLIBErrGet(), c.code);
		const char *file = SLIBErrGetFile();
		ASSERT_NE(file, nullptr);
		EXPECT_STREQ(file, c.stem);
		EXPECT_TRUE(RecordsAt(file, SLIBErrGetLine())) << file << ":" << SLIBErrGetLine();
	}
}

} // namespace
