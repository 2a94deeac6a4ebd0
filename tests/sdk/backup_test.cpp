/* Network and local backup sets in their settings files, read back by
 * Python's configparser as an outside judge. Runs inside the sandbox. */
#include "qelo/backup.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "slib/err.h"
#include "slib/hash.h"
#include "support/command.h"
#include "support/inside.h"
#include "support/process.h"
#include "support/sandbox.h"
#include "support/temp_dir.h"

namespace
{

using qelo::test::CommandOutput;
using qelo::test::InSandbox;
using qelo::test::ReadFile;
using qelo::test::Sandbox;
using qelo::test::WriteFile;
using testing::HasSubstr;
using testing::Not;

constexpr char kNet[] = "/etc/qelonetbkp.conf";
constexpr char kLocal[] = "/etc/qelolocalbkp.conf";

/* Python's reading of a settings file: "[section] key=value" lines, sorted. */
std::string ConfigParser(const std::string &path)
{
	std::string cmd = "python3 -c '\n"
	                  "import configparser, sys\n"
	                  "c = configparser.RawConfigParser(strict=False)\n"
	                  "c.read(sys.argv[1])\n"
	                  "for s in c.sections():\n"
	                  "    for k, v in sorted(c.items(s)):\n"
	                  "        print(\"[%s] %s=%s\" % (s, k, v))\n"
	                  "' " +
	                  path + " 2>&1";
	return CommandOutput(cmd);
}

PSLIBSZHASH Hash(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
	PSLIBSZHASH h = SLIBSzHashAlloc(1024);
	for (const auto &[k, v] : pairs)
		SLIBSzHashSetValue(&h, k, v);
	return h;
}

/* The set "photo" as the tests below start from: a server type that is no
 * number, the defaults of the keys not given. */
PQELONETBKPCONF PhotoSet()
{
	PSLIBSZHASH h = Hash({{"bkp_server", "nas2"},
	                      {"server_type", "yes"},
	                      {"bkp_auth_user", "bkp"},
	                      {"server_pass", "p=w d"}});
	PQELONETBKPCONF photo = QELONetBkpConfAlloc("photo", h);
	SLIBSzHashFree(h);
	return photo;
}

TEST(NetBkpConf, FirstSetCreatesTheFileForRootOnlyAndItsNameOnce)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(),
		            HasSubstr("ErrSLIBFileAddSection() failed!! "
		                      "szFile=[/etc/qelonetbkp.conf], section=[photo]"));
		return;
	}
	umask(022);
	/* A missing file is created for the first set, readable by root only. */
	PQELONETBKPCONF photo = PhotoSet();
	ASSERT_NE(photo, nullptr);
	EXPECT_EQ(photo->iServerType, 0); /* "yes" is no number */
	EXPECT_EQ(photo->iLastBkpStatus, -1);
	EXPECT_STREQ(photo->szBkpApps, "");
	ASSERT_EQ(QELONetBkpConfSetOne(nullptr, photo), 0);
	struct stat st;
	ASSERT_EQ(stat(kNet, &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_THAT(ReadFile(kNet), HasSubstr("[photo]\n\t"));
	EXPECT_THAT(ReadFile(kNet), HasSubstr("\tlast_bkp_status=\"-1\"\n"));

	/* The same name again is refused and changes nothing. */
	std::string before = ReadFile(kNet);
	SLIBErrSetCode(0);
	EXPECT_EQ(QELONetBkpConfSetOne("", photo), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kNet), before);
	QELONetBkpConfFree(photo);
}

TEST(NetBkpConf, ReplaceAndRenameJudgedByConfigParser)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_EQ(ConfigParser(sb.Host(kNet)), "[photo] bkp_apps=\"\"\n"
		                                       "[photo] bkp_auth_user=\"bkp\"\n"
		                                       "[photo] bkp_ip=\"\"\n"
		                                       "[photo] bkp_module=\"\"\n"
		                                       "[photo] bkp_server=\"nas2\"\n"
		                                       "[photo] bkp_shares=\"photo\"\n"
		                                       "[photo] blockbkp=\"0\"\n"
		                                       "[photo] incrbkp=\"0\"\n"
		                                       "[photo] last_bkp_status=\"12\"\n"
		                                       "[photo] last_bkp_time=\"\"\n"
		                                       "[photo] server_pass=\"p=w d\"\n"
		                                       "[photo] server_pass2=\"\"\n"
		                                       "[photo] server_type=\"0\"\n"
		                                       "[photo] ssh=\"0\"\n"
		                                       "[documents] bkp_apps=\"\"\n"
		                                       "[documents] bkp_auth_user=\"\"\n"
		                                       "[documents] bkp_ip=\"\"\n"
		                                       "[documents] bkp_module=\"\"\n"
		                                       "[documents] bkp_server=\"\"\n"
		                                       "[documents] bkp_shares=\"\"\n"
		                                       "[documents] blockbkp=\"0\"\n"
		                                       "[documents] custom=\"kept\"\n"
		                                       "[documents] incrbkp=\"1\"\n"
		                                       "[documents] last_bkp_status=\"-1\"\n"
		                                       "[documents] last_bkp_time=\"\"\n"
		                                       "[documents] server_pass=\"\"\n"
		                                       "[documents] server_pass2=\"\"\n"
		                                       "[documents] server_type=\"1\"\n"
		                                       "[documents] ssh=\"0\"\n");
		return;
	}
	umask(022);
	PQELONETBKPCONF photo = PhotoSet();
	ASSERT_NE(photo, nullptr);
	ASSERT_EQ(QELONetBkpConfSetOne(nullptr, photo), 0);

	/* A section written by another program keeps the keys this record lacks. */
	WriteFile(kNet, ReadFile(kNet) + "[docs]\n\tcustom=\"kept\"\n\tincrbkp=\"1\"\n");
	ASSERT_EQ(QELOBackupConfSectionCount(kNet), 2);
	PQELONETBKPCONF docs = QELONetBkpConfAlloc("documents", nullptr);
	ASSERT_NE(docs, nullptr);
	docs->fIncrBkp = 1;
	ASSERT_EQ(QELONetBkpConfSetOne("docs", docs), 0);
	EXPECT_THAT(ReadFile(kNet), Not(HasSubstr("[docs]")));

	free(photo->szBkpShares);
	photo->szBkpShares = strdup("photo");
	photo->iLastBkpStatus = 12;
	ASSERT_EQ(QELONetBkpConfSetOne("photo", photo), 0);
	EXPECT_EQ(QELOBackupConfSectionCount(kNet), 2);
	QELONetBkpConfFree(photo);
	QELONetBkpConfFree(docs);
}

TEST(NetBkpConf, ValuesThatWouldAddLinesAreRefusedBeforeTheFileIsTouched)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		return;
	}
	PQELONETBKPCONF photo = PhotoSet();
	ASSERT_NE(photo, nullptr);
	ASSERT_EQ(QELONetBkpConfSetOne(nullptr, photo), 0);

	/* Values that would add lines or end the quoted value early, a NULL
	 * string, no name: refused before the file is touched. */
	std::string before = ReadFile(kNet);
	/* Names the reader would cut: the set could not be written back. */
	const std::string too_long(BACKUP_SET_NAME_MAX + 1, 'n');
	const std::string cut_at_bracket = "a]" + std::string(BACKUP_SET_NAME_MAX - 2, 'n');
	const struct {
		char *QELONETBKPCONF::*field;
		const char *value;
	} bad[] = {
	        {&QELONETBKPCONF::szServerPass, "x\"\n\tssh=\"1"},
	        {&QELONETBKPCONF::szServerPass, "x\n[evil]"},
	        {&QELONETBKPCONF::szServerPass, "x\ry"},
	        {&QELONETBKPCONF::szName, "a\rb"},
	        {&QELONETBKPCONF::szBkpApps, nullptr},
	        {&QELONETBKPCONF::szName, "a\nb"},
	        {&QELONETBKPCONF::szName, ""},
	        {&QELONETBKPCONF::szName, too_long.c_str()},
	        {&QELONETBKPCONF::szName, cut_at_bracket.c_str()},
	};
	for (const auto &b : bad) {
		QELONETBKPCONF copy = *photo;
		copy.*b.field = const_cast<char *>(b.value);
		EXPECT_EQ(QELONetBkpConfSetOne("photo", &copy), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(QELONetBkpConfSetOne("photo", nullptr), -1);
	EXPECT_EQ(ReadFile(kNet), before);

	/* The longest name reads back whole, and the set read is written again
	 * in its own place. */
	const std::string longest(BACKUP_SET_NAME_MAX, 'n');
	QELONETBKPCONF copy = *photo;
	copy.szName = const_cast<char *>(longest.c_str());
	ASSERT_EQ(QELONetBkpConfSetOne(nullptr, &copy), 0);
	void **sets = nullptr;
	ASSERT_EQ(QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP), 2);
	auto *read = static_cast<PQELONETBKPCONF>(sets[1]);
	EXPECT_EQ(read->szName, longest);
	EXPECT_EQ(QELONetBkpConfSetOne(read->szName, read), 0);
	EXPECT_EQ(QELOBackupConfSectionCount(kNet), 2);
	QELOBackupConfFreeAll(sets, 2, BACKUP_TYPE_NETBKP);
	QELONetBkpConfFree(photo);
}

/* A kept key that begins with a double quote is written before a value in
 * double quotes: the whole line is then enclosed in a pair that the reader
 * takes off before it splits the line, and reads as another key (here the
 * set's own module). Such a set is refused and the file left as it was. */
TEST(NetBkpConf, KeptKeyThatWouldReadAsAnotherIsRefused)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		return;
	}
	for (const char *kept : {"\t\"\tbkp_module=[daily]\n", "\"ssh=1\n"}) {
		SCOPED_TRACE(kept);
		const std::string before =
		        std::string("[daily]\n\tbkp_module=\"NetBackup\"\n") + kept;
		WriteFile(kNet, before);
		void **sets = nullptr;
		ASSERT_EQ(QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP), 1);
		auto *set = static_cast<PQELONETBKPCONF>(sets[0]);
		EXPECT_STREQ(set->szModule, "NetBackup");
		EXPECT_EQ(QELONetBkpConfSetOne("daily", set), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
		EXPECT_EQ(ReadFile(kNet), before);
		QELOBackupConfFreeAll(sets, 1, BACKUP_TYPE_NETBKP);
	}
}

TEST(NetBkpConf, FreesTakeNullAndABadTypeAndAllocRefusesNoName)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(), HasSubstr("bad backup type [2]!"));
		return;
	}
	PQELONETBKPCONF *array = static_cast<PQELONETBKPCONF *>(calloc(2, sizeof(*array)));
	array[0] = PhotoSet();
	array[1] = QELONetBkpConfAlloc("documents", nullptr);
	ASSERT_NE(array[0], nullptr);
	ASSERT_NE(array[1], nullptr);
	QELOBackupConfFreeAll(reinterpret_cast<void **>(array), 2, 2); /* logged, not freed */
	QELOBackupConfFreeAll(reinterpret_cast<void **>(array), 2, BACKUP_TYPE_NETBKP);
	QELONetBkpConfArrayFree(nullptr, 3);
	QELONetBkpConfFree(nullptr);
	EXPECT_EQ(QELONetBkpConfAlloc("", nullptr), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

TEST(LocalBkpConf, DestinationTypesByName)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_EQ(ConfigParser(sb.Host(kLocal)),
		          "[old] bkp_apps=\"\"\n"
		          "[old] bkp_shares=\"\"\n"
		          "[old] dest_id=\"\"\n"
		          "[old] dest_share=\"\"\n"
		          "[old] dest_type=\"\"\n"
		          "[old] incrbkp=\"0\"\n"
		          "[old] last_bkp_result=\"\"\n"
		          "[old] last_bkp_time=\"\"\n"
		          "[MyBackupSet] bkp_apps=\"\"\n"
		          "[MyBackupSet] bkp_shares=\"a,b\"\n"
		          "[MyBackupSet] dest_id=\"\"\n"
		          "[MyBackupSet] dest_share=\"usbbackup\"\n"
		          "[MyBackupSet] dest_type=\"usbbkp\"\n"
		          "[MyBackupSet] incrbkp=\"0\"\n"
		          "[MyBackupSet] last_bkp_result=\"\"\n"
		          "[MyBackupSet] last_bkp_time=\"2009/03/31 14:05\"\n");
		return;
	}
	const struct {
		const char *name;
		int code;
	} names[] = {{"internal", 0}, {"usb", 1},  {"esata", 2}, {"usbbkp", 3},
	             {"esatabkp", 4}, {"USB", -1}, {"", -1}};
	for (const auto &n : names) {
		PSLIBSZHASH h = Hash({{"dest_type", n.name}});
		PQELOLOCALBKPCONF conf = QELOLocalBkpConfAlloc("x", h);
		SLIBSzHashFree(h);
		ASSERT_NE(conf, nullptr);
		EXPECT_EQ(conf->iDestType, n.code) << n.name;
		QELOLocalBkpConfFree(conf);
	}

	/* "USB" is no destination name: written back as an empty one. */
	PSLIBSZHASH h = Hash({{"dest_type", "USB"}});
	PQELOLOCALBKPCONF old = QELOLocalBkpConfAlloc("old", h);
	SLIBSzHashFree(h);
	ASSERT_EQ(QELOLocalBkpConfSetOne(nullptr, old), 0);

	QELOLOCALBKPCONF set{};
	set.iDestType = LOCALBKP_DEST_USBBKP;
	set.szName = const_cast<char *>("MyBackupSet");
	set.szDestShare = const_cast<char *>("usbbackup");
	set.szBkpShares = const_cast<char *>("a,b");
	set.szLastBkpTime = const_cast<char *>("2009/03/31 14:05");
	ASSERT_EQ(QELOLocalBkpConfSetOne(nullptr, &set), 0); /* NULL strings as "" */
	QELOLocalBkpConfFree(old);
}

TEST(BackupConfGetAll, ReadsEverySetInFileOrder)
{
	if (!InSandbox()) {
		Sandbox sb;
		qelo::test::RunInside(sb);
		EXPECT_THAT(sb.Syslog(), HasSubstr("SLIBStrSepPair [no pair here] failed!!"));
		EXPECT_THAT(sb.Syslog(), HasSubstr("Failed to parse section name[[]"));
		return;
	}
	void **sets = reinterpret_cast<void **>(&sets); /* overwritten */
	EXPECT_EQ(QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP), 0);
	EXPECT_EQ(sets, nullptr);

	WriteFile(kNet, "ignored=\"before any set\"\n"
	                "[photo]\n"
	                "\tbkp_server=\"nas2\"\n"
	                "\t\n"
	                "\tno pair here\n"
	                "\tlast_bkp_status = \"3\"\n"
	                "\tlast_bkp_status=\"12\"\n"
	                "[]\n"
	                "\tbkp_server=\"lost\"\n"
	                "[docs]   \n"
	                "\tserver_pass=\"a=b\"\n"
	                "\tssh=yes\n");
	ASSERT_EQ(QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP), 2);
	auto **net = reinterpret_cast<PQELONETBKPCONF *>(sets);
	EXPECT_STREQ(net[0]->szName, "photo");
	EXPECT_STREQ(net[0]->szServer, "nas2");
	EXPECT_EQ(net[0]->iLastBkpStatus, 12); /* the later line wins */
	EXPECT_STREQ(net[1]->szName, "docs");
	EXPECT_STREQ(net[1]->szServer, "");
	EXPECT_STREQ(net[1]->szServerPass, "a=b");
	EXPECT_EQ(net[1]->fSsh, 0);
	EXPECT_EQ(net[2], nullptr); /* the slot of the set that was skipped */
	QELOBackupConfFreeAll(sets, 2, BACKUP_TYPE_NETBKP);

	/* Every type but the network one reads the local file. */
	WriteFile(kLocal, "[usb]\n\tdest_type=\"usbbkp\"\n\tincrbkp=\"1\"\n");
	ASSERT_EQ(QELOBackupConfGetAll(&sets, 7), 1);
	auto **local = reinterpret_cast<PQELOLOCALBKPCONF *>(sets);
	EXPECT_EQ(local[0]->iDestType, LOCALBKP_DEST_USBBKP);
	EXPECT_EQ(local[0]->fIncrBkp, 1);
	/* A set without keys is there all the same: written in its place. */
	WriteFile(kLocal, "[usb]\n[other]\n");
	ASSERT_EQ(QELOLocalBkpConfSetOne("usb", local[0]), 0);
	EXPECT_THAT(ReadFile(kLocal), testing::StartsWith("[usb]\n\t"));
	EXPECT_THAT(ReadFile(kLocal), HasSubstr("\tdest_type=\"usbbkp\"\n"));
	EXPECT_THAT(ReadFile(kLocal), testing::EndsWith("\n[other]\n"));
	QELOBackupConfFreeAll(sets, 1, BACKUP_TYPE_LOCALBKP);
	EXPECT_EQ(QELOBackupConfGetAll(nullptr, BACKUP_TYPE_NETBKP), -1);

	/* Headers whose sets are all skipped: no set and no array to release. */
	WriteFile(kNet, "[]\n\tbkp_server=\"lost\"\n");
	sets = reinterpret_cast<void **>(&sets);
	EXPECT_EQ(QELOBackupConfGetAll(&sets, BACKUP_TYPE_NETBKP), 0);
	EXPECT_EQ(sets, nullptr);
}

/* One process replaces its own set over and over while three others add
 * sets: every set written with 0 is in the file afterwards. */
TEST(LocalBkpConf, ConcurrentWritersLoseNoSet)
{
	QELO_RUN_IN_SANDBOX("base");
	WriteFile(kLocal, "[own]\n");
	constexpr int kWriters = 4, kChanges = 50;
	ASSERT_TRUE(qelo::test::InChildren(kWriters, [](int k) {
		for (int i = 0; i < kChanges; i++) {
			std::string name = k == 0 ? "own" : "set " + std::to_string(k * 100 + i);
			std::string time = std::to_string(i);
			QELOLOCALBKPCONF set{};
			set.iDestType = LOCALBKP_DEST_USB;
			set.szName = name.data();
			set.szLastBkpTime = time.data();
			if (QELOLocalBkpConfSetOne(k == 0 ? "own" : nullptr, &set) != 0)
				return false;
		}
		return true;
	}));
	std::vector<std::string> want = {"own"}, names;
	for (int k = 1; k < kWriters; k++)
		for (int i = 0; i < kChanges; i++)
			want.push_back("set " + std::to_string(k * 100 + i));
	void **sets = nullptr;
	int count = QELOBackupConfGetAll(&sets, BACKUP_TYPE_LOCALBKP);
	ASSERT_GT(count, 0);
	for (int i = 0; i < count; i++) {
		auto *set = static_cast<PQELOLOCALBKPCONF>(sets[i]);
		names.push_back(set->szName);
		if (names.back() == "own") {
			EXPECT_STREQ(set->szLastBkpTime, "49");
		}
	}
	QELOBackupConfFreeAll(sets, count, BACKUP_TYPE_LOCALBKP);
	std::sort(want.begin(), want.end());
	std::sort(names.begin(), names.end());
	EXPECT_EQ(names, want);
}

TEST(BackupConfSectionCount, HeaderLinesOnly)
{
	qelo::test::TempDir dir;
	EXPECT_EQ(QELOBackupConfSectionCount(dir.Path("missing").c_str()), 0);
	WriteFile(dir.Path("conf"), "[a]\n\tx=\"1\"\n[b] \t\n[c] junk\n;[d]\n [e]\n[f]");
	EXPECT_EQ(QELOBackupConfSectionCount(dir.Path("conf").c_str()), 3);
	EXPECT_EQ(QELOBackupConfSectionCount(dir.path().c_str()), -1); /* a folder */
	EXPECT_EQ(SLIBErrGet(), ERR_READ_FAILED);
	EXPECT_EQ(QELOBackupConfSectionCount(nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
}

} // namespace
