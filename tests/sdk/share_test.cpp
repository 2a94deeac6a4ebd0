/* Share records and their stored images, the share store over the fixture's
 * smb.conf, and the settings file read into it and written back. */
#include "qelo/share.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "qelo/group.h"
#include "qelo/user.h"
#include "slib/err.h"
#include "slib/list.h"
#include "support/file_size_limit.h"
#include "support/inside.h"
#include "support/kill_point.h"
#include "support/sandbox.h"
#include "support/shell.h"
#include "support/syscall_fault.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/tree_damage.h"

namespace
{

using qelo::test::ReadFile;
using qelo::test::Shell;
using qelo::test::WriteFile;

struct Desc {
	const char *name, *comment, *path, *invalid, *write, *read;
	int type, browse, ftp;

	QELOSHARE Share() const
	{
		QELOSHARE s = {};
		s.szName = const_cast<char *>(name);
		s.szComment = const_cast<char *>(comment);
		s.szPath = const_cast<char *>(path);
		s.szInvalidUsers = const_cast<char *>(invalid);
		s.szWriteList = const_cast<char *>(write);
		s.szReadList = const_cast<char *>(read);
		s.fType = type;
		s.bBrowseable = browse;
		s.fFtpDisable = ftp;
		return s;
	}
};

uint32_t Word(const std::string &image, size_t at)
{
	auto b = [&](size_t i) {
		return static_cast<uint32_t>(static_cast<unsigned char>(image[at + i]));
	};
	return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

std::string Image(const QELOSHARE *share)
{
	void *p = QELOShareDBPack(share);
	if (!p)
		return "";
	std::string image(static_cast<char *>(p),
	                  Word(std::string(static_cast<char *>(p), 44), 40));
	std::free(p);
	return image;
}

/* The text at an image offset (counted from byte 4). */
std::string At(const std::string &image, int field)
{
	return image.c_str() + 4 + Word(image, 4 + 4 * field);
}

TEST(ShareRecord, ImagesRoundTripByteForByte)
{
	const Desc descs[] = {
	        {"public", "", "/volume1/public", "", "", "", 2, 1, 0},
	        {"photo", "Photos", "/volume1/photo", "@dev", "alice,@staff", "bob", 4, 0, 2},
	        {"\xC3\xA9t\xC3\xA9 2", nullptr, "/v", nullptr, nullptr, "guest", 1, 1, 7},
	};
	PQELOSHARE back = nullptr;
	for (const Desc &d : descs) {
		SCOPED_TRACE(d.name);
		QELOSHARE desc = d.Share();
		PQELOSHARE share = QELOShareAlloc(&desc);
		ASSERT_NE(share, nullptr) << std::hex << SLIBErrGet();
		std::string image = Image(share);
		size_t strings = 0;
		for (const char *sz : {desc.szName, desc.szComment, desc.szPath,
		                       desc.szInvalidUsers, desc.szWriteList, desc.szReadList})
			strings += sz && *sz ? std::strlen(sz) + 1 : 0;
		/* The appliance's layout on every host: 4 + 44 header bytes. */
		ASSERT_EQ(image.size(), 48 + strings);
		EXPECT_EQ(Word(image, 0), 0u);
		EXPECT_EQ(Word(image, 28), static_cast<uint32_t>(d.type));
		EXPECT_EQ(Word(image, 32), static_cast<uint32_t>(d.browse));
		EXPECT_EQ(Word(image, 36), static_cast<uint32_t>(d.ftp));
		EXPECT_EQ(Word(image, 40), image.size());
		EXPECT_EQ(Word(image, 44), image.size() - 4);
		/* The name ends at the last byte; empty texts point at it. */
		EXPECT_EQ(Word(image, 4), image.size() - 4 - std::strlen(d.name) - 1);
		EXPECT_EQ(At(image, 0), d.name);
		EXPECT_EQ(At(image, 2), d.path);
		EXPECT_EQ(At(image, 3), d.invalid ? d.invalid : "");
		EXPECT_EQ(At(image, 5), d.read ? d.read : "");

		/* Unpacked into a record grown in place, and packed again. */
		ASSERT_EQ(QELOShareDBUnPack(image.data(), image.size(), &back), 0);
		EXPECT_STREQ(back->szName, d.name);
		EXPECT_STREQ(back->szComment, desc.szComment ? desc.szComment : "");
		EXPECT_STREQ(back->szWriteList, d.write ? d.write : "");
		EXPECT_EQ(back->fFtpDisable, d.ftp);
		QELOShareFree(share);
		share = QELOShareAlloc(back);
		ASSERT_NE(share, nullptr);
		EXPECT_EQ(Image(share), image);
		QELOShareFree(share);
	}
	/* A record with room to spare packs what it holds. */
	EXPECT_GT(back->cbAlloc, back->cbSize);
	EXPECT_EQ(Image(back).size(), back->cbAlloc - sizeof(QELOSHARE) + 48);

	/* Damaged images are refused whole, the record untouched. */
	QELOSHARE desc = descs[0].Share();
	PQELOSHARE share = QELOShareAlloc(&desc);
	std::string good = Image(share);
	QELOShareFree(share);
	auto patched = [&](size_t at, uint32_t value) {
		std::string s = good;
		for (int i = 0; i < 4; i++)
			s[at + i] = static_cast<char>(value >> (8 * i));
		return s;
	};
	const std::string bad[] = {
	        good.substr(0, 48),
	        patched(0, 1),
	        patched(40, good.size() + 1),
	        patched(4, 40),
	        patched(8, 9999),
	        patched(28, 0x80000000u),
	        patched(4, static_cast<uint32_t>(good.size() - 5)), /* empty name */
	};
	for (const std::string &b : bad) {
		EXPECT_EQ(QELOShareDBUnPack(b.data(), b.size(), &back), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	}
	EXPECT_STREQ(back->szName, descs[2].name);
	QELOShareFree(back);
}

TEST(ShareRecord, Refusals)
{
	const struct {
		Desc d;
		int code;
	} cases[] = {
	        {{"a", "", "volume1/a", "", "", "", 1, 1, 0}, ERR_BAD_PATH},
	        {{"abcdefghijklmnopqrstuvwxyz0123456", "", "/a", "", "", "", 1, 1, 0},
	         ERR_BAD_SHARE_NAME},
	        {{"-a", "", "/a", "", "", "", 1, 1, 0}, ERR_BAD_SHARE_NAME},
	        {{"a", "", "/a", "", "", "", 1, 1, -1}, ERR_BAD_PARAMETER},
	        {{"a", "", nullptr, "", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "x\n[evil]", "/a", "", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "", "/a\n", "", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "", "/a", "bob\n", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "", "/a", "", "", "x\nguest ok=yes", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "the \"team\"", "/a", "", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        /* Sections of the file service's own, in any case. */
	        {{"Global", "", "/a", "", "", "", 1, 1, 0}, ERR_BAD_SHARE_NAME},
	        {{"PRINTERS", "", "/a", "", "", "", 1, 1, 0}, ERR_BAD_SHARE_NAME},
	        {{"home", "", "/a", "", "", "", 1, 1, 0}, ERR_BAD_SHARE_NAME},
	        /* What the file service or other readers take for a line's end
	         * or its continuation. */
	        {{"a", "", "/volume1/a\\", "", "", "", 1, 1, 0}, ERR_BAD_PATH},
	        {{"a", "", "/a\r", "", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "x\rguest ok=yes", "/a", "", "", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	        {{"a", "", "/a", "", "bob\r", "", 1, 1, 0}, ERR_BAD_PARAMETER},
	};
	for (const auto &c : cases) {
		QELOSHARE desc = c.d.Share();
		EXPECT_EQ(QELOShareAlloc(&desc), nullptr) << c.d.name;
		EXPECT_EQ(SLIBErrGet(), c.code) << c.d.name;
	}
	QELOSHARE desc =
	        Desc{"abcdefghijklmnopqrstuvwxyz012345", "", "/a", "", "", "", 8, 0, 0}.Share();
	PQELOSHARE share = QELOShareAlloc(&desc);
	EXPECT_NE(share, nullptr);
	QELOShareFree(share);
	QELOShareFree(nullptr);
}

TEST(ShareRecord, NamesKindsAndSections)
{
	const struct {
		const char *name;
		int valid, kind;
	} names[] = {
	        {"usbshare", 1, 2},   {"USBShare12", 1, 2}, {"usbbackup", 1, 2},
	        {"usbshare1a", 1, 1}, {"usbbackup1", 1, 1}, {"UsbBackup", 1, 1},
	        {"satashare", 1, 4},  {"satabackup", 1, 4}, {"SataShare", 1, 1},
	        {"a b", 1, 1},        {"a ", 0, 1},         {" a", 0, 1},
	        {"a:b", 0, 1},        {"a]", 0, 1},         {"", 0, 1},
	        {"gLobal", 0, 1},     {"homes", 1, 1},      {"printer", 1, 1},
	};
	for (const auto &c : names) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(QELOShareIsValidName(c.name), c.valid);
		QELOSHARE s = {};
		s.szName = const_cast<char *>(c.name);
		for (int bits = 1; bits <= 7; bits++)
			EXPECT_EQ(QELOShareDBEnumTypeMatched(&s, bits), (bits & c.kind) ? 0 : -1)
			        << bits;
	}
	QELOSHARE s = {};
	s.szName = const_cast<char *>("a");
	for (int bits : {0, 8}) {
		EXPECT_EQ(QELOShareDBEnumTypeMatched(&s, bits), -1);
		EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	}

	const struct {
		const char *line;
		int size;
		const char *want;
	} headers[] = {
	        {"[ a b ]", 64, " a b "}, {"[a]b]", 64, "a]b"},   {"x[a]", 64, "a"},
	        {"abc", 64, "abc"},       {"[abcdef]", 4, "abc"},
	};
	for (const auto &c : headers) {
		char buf[64];
		ASSERT_EQ(QELOShareParseSectionName(c.line, buf, c.size), 0) << c.line;
		EXPECT_STREQ(buf, c.want);
	}
	char buf[4];
	EXPECT_EQ(QELOShareParseSectionName("[a]", buf, 0), -1);
	for (const char *name : {"global", "GLOBAL", "Home", "printers"})
		EXPECT_EQ(QELOShareSectionTypeGet(name), 1) << name;
	for (const char *name : {"homes", "globals", "print"})
		EXPECT_EQ(QELOShareSectionTypeGet(name), 0) << name;
}

/* ---- the store ---- */

struct Store {
	PQELOSHAREDB db = QELOShareDBOpen();
	~Store()
	{
		if (db)
			QELOShareDBClose(db);
	}
};

/* Every share a fresh walk of the handle gives, as name -> record texts. */
std::map<std::string, std::string> Walk(PQELOSHAREDB db)
{
	std::map<std::string, std::string> out;
	EXPECT_EQ(QELOBDbCursorSetType(db->pDb, BDB_CURSOR_FIRST), 0);
	PQELOSHARE s = nullptr;
	while (QELOShareDBCursorGet(db, &s) == 0)
		out[s->szName] = std::string(s->szComment) + "|" + s->szPath + "|" +
		                 s->szInvalidUsers + "|" + s->szWriteList + "|" + s->szReadList +
		                 "|" + std::to_string(s->fType) + std::to_string(s->bBrowseable) +
		                 std::to_string(s->fFtpDisable);
	EXPECT_EQ(SLIBErrGet(), ERR_END_OF_DATA);
	QELOShareFree(s);
	return out;
}

std::vector<std::string> Enum(int kinds)
{
	std::vector<std::string> out;
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	int n = QELOShareEnum(&list, kinds);
	for (int i = 0; i < n; i++)
		out.emplace_back(list->rgszItem[i]);
	SLIBSzListFree(list);
	if (n < 0)
		out.push_back("<failed>");
	return out;
}

TEST(ShareStore, BuiltFromTheSettingsFile)
{
	IN_SHARES_SANDBOX();
	Store s;
	ASSERT_NE(s.db, nullptr) << std::hex << SLIBErrGet();
	/* Lists cleaned against the stores; "@users" decides the access. */
	std::map<std::string, std::string> want = {
	        {"docs", "Handbooks|/volume1/docs||admin|@users|110"},
	        {"handmade", "made by hand|/volume1/handmade||alice,bob|bob|410"},
	        {"photo", "Photos of the \"team\"|/volume1/photo|@dev|alice,@staff|bob|402"},
	        {"public", "Everybody's folder|/volume1/public||||210"},
	        {"satashare", "eSATA disk|/volumeSATA/satashare||||210"},
	        {"usbbackup", "|/volumeUSB1/usbbackup|guest|||107"},
	        {"usbshare1", "USB disk|/volumeUSB1/usbshare1||admin||110"},
	};
	EXPECT_EQ(Walk(s.db), want);
	EXPECT_EQ(Enum(1), (std::vector<std::string>{"docs", "handmade", "photo", "public"}));
	EXPECT_EQ(Enum(2), (std::vector<std::string>{"usbbackup", "usbshare1"}));
	EXPECT_EQ(Enum(4), (std::vector<std::string>{"satashare"}));
	EXPECT_EQ(Enum(7).size(), 7u);
	EXPECT_EQ(Enum(8), (std::vector<std::string>{"<failed>"}));

	char name[8];
	EXPECT_EQ(QELOShareDBCheckExists(s.db, "PHOTO", 5, name, sizeof name), 1);
	EXPECT_STREQ(name, "photo");
	EXPECT_EQ(QELOShareDBCheckExists(s.db, "PHOTO", 5, name, 5), 0);
	EXPECT_EQ(QELOShareDBCheckExists(s.db, "#GLOBAL", 7, nullptr, 0), 0);
	EXPECT_EQ(SLIBErrGet(), ERR_NO_SUCH_SHARE);
	EXPECT_EQ(QELOShareDBCheckExists(s.db, "photo", 5, nullptr, 0), 0);

	/* The image bytes as the database's own dump shows them. */
	std::string dump = Shell("db5.3_dump -p /tmp/.db.qeloshare.0966");
	EXPECT_NE(dump.find(" PUBLIC\\00\n"), std::string::npos) << dump;
	EXPECT_NE(dump.find(" #GLOBAL\\00\n"), std::string::npos) << dump;
	std::string image =
	        Shell("db5.3_dump /tmp/.db.qeloshare.0966 | grep -A1 '^ 5055424c494300$' | "
	              "tail -1 | xxd -r -p | xxd -g4 -c4 | head -12 | cut -c11-18");
	/* 42 bytes of strings after the 48: name, comment and path from the
	 * end down, the empty lists at the last byte. */
	EXPECT_EQ(image, "00000000\n"
	                 "4f000000\n" /* "public" at 79 (from byte 4) */
	                 "3c000000\n" /* "Everybody's folder" at 60 */
	                 "2c000000\n" /* "/volume1/public" at 44 */
	                 "55000000\n" /* empty lists: 85, the last byte */
	                 "55000000\n"
	                 "55000000\n"
	                 "02000000\n"
	                 "01000000\n"
	                 "00000000\n"
	                 "5a000000\n"   /* 90 bytes long */
	                 "56000000\n"); /* 86: the 44-byte header and the strings */
}

/* A build whose read fails anywhere leaves no store, or a whole one. */
TEST(ShareStore, ReadFailuresAnywhereInABuildLeaveNoStore)
{
	IN_SHARES_SANDBOX();
	std::string more;
	for (int i = 0; i < 150; i++) {
		const std::string n = "share" + std::to_string(i);
		more += "[" + n + "]\n\tcomment=\"folder " + n + "\"\n\tpath=/volume1/" + n +
		        "\n\twrite list=alice,@staff,ghost\n\tread list=bob\n";
	}
	WriteFile("/usr/qelo/etc/smb.conf", ReadFile("/usr/qelo/etc/smb.conf") + more);
	PQELOSHAREDB db = nullptr;
	ASSERT_EQ(QELOShareDBOpenFile(&db, "/tmp/whole"), 1);
	const auto want = Walk(db);
	QELOShareDBClose(db);
	ASSERT_EQ(want.size(), 157u);

	int runs = qelo::test::ForEachFailingRead([&](int n) {
		const std::string path = "/tmp/f" + std::to_string(n);
		PQELOSHAREDB got = nullptr;
		if (QELOShareDBOpenFile(&got, path.c_str()) < 0)
			return !std::filesystem::exists(path);
		bool whole = Walk(got) == want;
		QELOShareDBClose(got);
		return whole;
	});
	EXPECT_GT(runs, 3); /* the settings file took several reads */
}

TEST(ShareStore, SetRenameAndDelete)
{
	IN_SHARES_SANDBOX();
	Store s;
	ASSERT_NE(s.db, nullptr);
	QELOSHARE desc = Desc{"Music", "Songs", "/volume1/music", "", "alice", "", 4, 1, 0}.Share();
	ASSERT_EQ(QELOShareDBSet(s.db, nullptr, &desc), 0) << std::hex << SLIBErrGet();
	/* Another case of a stored name is the same share. */
	desc.szName = const_cast<char *>("MUSIC");
	EXPECT_EQ(QELOShareDBSet(s.db, nullptr, &desc), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SHARE_EXISTS);
	/* A rename onto another share is refused, and nothing changes. */
	auto before = Walk(s.db);
	desc.szName = const_cast<char *>("photo");
	EXPECT_EQ(QELOShareDBSet(s.db, "Music", &desc), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_SHARE_EXISTS);
	/* A rename that cannot be made keeps the old share. */
	desc.szName = const_cast<char *>("songs");
	desc.szPath = const_cast<char *>("relative");
	EXPECT_EQ(QELOShareDBSet(s.db, "Music", &desc), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PATH);
	EXPECT_EQ(Walk(s.db), before);
	/* A rename, and a change of letter case in place. */
	desc.szPath = const_cast<char *>("/volume1/music");
	ASSERT_EQ(QELOShareDBSet(s.db, "music", &desc), 0);
	desc.szName = const_cast<char *>("Songs");
	ASSERT_EQ(QELOShareDBSet(s.db, "songs", &desc), 0);
	auto after = Walk(s.db);
	EXPECT_EQ(after.count("Music"), 0u);
	EXPECT_EQ(after["Songs"], "Songs|/volume1/music||alice||410");

	/* A comment read from the file keeps its quotes through a change of
	 * the lists; a caller cannot set a new one. */
	PQELOSHARE photo = nullptr;
	ASSERT_EQ(QELOBDbCursorSetType(s.db->pDb, BDB_CURSOR_FIRST), 0);
	while (QELOShareDBCursorGet(s.db, &photo) == 0 &&
	       std::strcmp(photo->szName, "photo") != 0) {
	}
	photo->szReadList = const_cast<char *>("");
	EXPECT_EQ(QELOShareDBSet(s.db, "photo", photo), 0) << std::hex << SLIBErrGet();
	photo->szComment = const_cast<char *>("a \"new\" one");
	EXPECT_EQ(QELOShareDBSet(s.db, "photo", photo), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	QELOShareFree(photo);

	EXPECT_EQ(QELOShareDBDelete(s.db, "SONGS"), 0);
	EXPECT_EQ(QELOShareDBDelete(s.db, "songs"), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_NOT_FOUND);
	EXPECT_EQ(QELOShareDBDelete(s.db, "global"), -1);
	EXPECT_EQ(Walk(s.db).size(), 7u);
}

/* What the file service would misread is refused, so the settings file
 * keeps its own sections; a path read from the file is kept as it stands. */
TEST(ShareStore, ReservedNamesAndMisreadTextsNeverReachTheFile)
{
	IN_SHARES_SANDBOX();
	WriteFile("/usr/qelo/etc/smb.conf",
	          ReadFile("/usr/qelo/etc/smb.conf") + "[odd]\n\tpath=/volume1/odd\\\n");
	Store s;
	ASSERT_NE(s.db, nullptr);
	const struct {
		Desc d;
		const char *old;
		int code;
	} refused[] = {
	        {{"Global", "", "/volume1/g", "", "", "", 2, 1, 0}, nullptr, ERR_BAD_SHARE_NAME},
	        {{"printers", "", "/volume1/p", "", "", "", 2, 1, 0}, nullptr, ERR_BAD_SHARE_NAME},
	        {{"HOME", "", "/volume1/h", "", "", "", 2, 1, 0}, "docs", ERR_BAD_SHARE_NAME},
	        {{"x", "", "/volume1/x\\", "", "", "", 2, 1, 0}, nullptr, ERR_BAD_PATH},
	        {{"odd", "", "/volume1/odd2\\", "", "", "", 2, 1, 0}, "odd", ERR_BAD_PATH},
	        {{"x", "a\rb", "/volume1/x", "", "", "", 2, 1, 0}, nullptr, ERR_BAD_PARAMETER},
	};
	for (const auto &c : refused) {
		QELOSHARE desc = c.d.Share();
		EXPECT_EQ(QELOShareDBSet(s.db, c.old, &desc), -1) << c.d.name;
		EXPECT_EQ(SLIBErrGet(), c.code) << c.d.name;
	}
	QELOSHARE odd = Desc{"odd", "", "/volume1/odd\\", "", "alice", "", 2, 1, 0}.Share();
	EXPECT_EQ(QELOShareDBSet(s.db, "odd", &odd), 0) << std::hex << SLIBErrGet();
	ASSERT_EQ(QELOShareDBDump(s.db), 0);

	for (const char *dir : {"/run/samba", "/var/lib/samba", "/var/cache/samba"})
		std::filesystem::create_directories(dir);
	int status = -1;
	std::string out = Shell("testparm -s /usr/qelo/etc/smb.conf 2>/dev/null", &status);
	EXPECT_EQ(status, 0) << out;
	EXPECT_NE(out.find("[global]\n\tsecurity = USER\n\tserver string = qelobox\n"),
	          std::string::npos)
	        << out;
	EXPECT_NE(out.find("[docs]\n"), std::string::npos) << out;
	for (const char *name : {"[Global]", "[HOME]", "[x]"})
		EXPECT_EQ(out.find(name), std::string::npos) << name << "\n" << out;
}

TEST(ShareStore, EnumeratingStopsOnlyAtTheEnd)
{
	IN_SHARES_SANDBOX();
	Store s;
	ASSERT_NE(s.db, nullptr);
	/* A damaged image in the middle of the walk fails the whole list. */
	const char bad[] = "\0\0\0\0garbage";
	ASSERT_EQ(QELOBDbSet(s.db->pDb, "OTHER", 6, bad, sizeof bad), 0);
	struct Counts {
		QELOSHARE_ENUM_CB cb;
		int begun = 0, ended = 0;
	} c = {{[](PQELOSHARE_ENUM_CB cb) {
		        reinterpret_cast<Counts *>(cb)->begun++;
		        return 0;
	        },
	        [](PQELOSHARE_ENUM_CB, PQELOSHARE, void *) { return 0; },
	        [](PQELOSHARE_ENUM_CB cb) { reinterpret_cast<Counts *>(cb)->ended++; }}};
	PSLIBSZLIST list = PslSLIBSzListAlloc(512);
	ASSERT_EQ(QELOBDbCursorSetType(s.db->pDb, BDB_CURSOR_FIRST), 0);
	EXPECT_EQ(QELOShareDBEnumInternal(s.db, &list, &c.cb, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_RECORD);
	EXPECT_EQ(c.begun, 1);
	EXPECT_EQ(c.ended, 1);
	ASSERT_EQ(QELOBDbDelete(s.db->pDb, "OTHER", 6), 0);
	ASSERT_EQ(QELOBDbCursorSetType(s.db->pDb, BDB_CURSOR_FIRST), 0);
	SLIBSzListRemoveAll(list);
	EXPECT_EQ(QELOShareDBEnumInternal(s.db, &list, &c.cb, nullptr, nullptr), 7);
	EXPECT_EQ(c.ended, 2);
	c.cb.pfnEnd = nullptr;
	EXPECT_EQ(QELOShareDBEnumInternal(s.db, &list, &c.cb, nullptr, nullptr), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_PARAMETER);
	SLIBSzListFree(list);
}

void Touch(const char *path, int seconds)
{
	struct stat st;
	ASSERT_EQ(stat(path, &st), 0);
	struct timespec ts[2] = {{0, UTIME_OMIT}, {st.st_mtime + seconds, 0}};
	ASSERT_EQ(utimensat(AT_FDCWD, path, ts, 0), 0);
}

/* A page of the sealed tree damaged in place, the file's size kept: the
 * first enumeration or look-up after it reads smb.conf, never the damaged
 * tree (which listed part of the shares, missed one, or ran without end). */
TEST(ShareStore, DamagedPagesAreNeverRead)
{
	IN_SHARES_SANDBOX();
	constexpr int kShares = 3000;
	std::string conf = ReadFile(QELO_SHARE_CONF);
	for (int i = 0; i < kShares; i++)
		conf += "[shr" + std::to_string(i) + "]\n\tpath=/volume1/shr" + std::to_string(i) +
		        "\n\tcomment=share " + std::to_string(i) + "\n";
	WriteFile(QELO_SHARE_CONF, conf);
	auto count = [] {
		PSLIBSZLIST list = PslSLIBSzListAlloc(512);
		int n = QELOShareEnum(&list, 1);
		SLIBSzListFree(list);
		return n;
	};
	const int listed = count();
	ASSERT_GE(listed, kShares);
	qelo::test::ExpectDamageNeverRead(
	        {{QELO_SHARE_DB_FILE, std::string("SHR1032", 8)}},
	        [] { QELOShareDBClose(QELOShareDBOpen()); }, "enumerated",
	        [&](bool enumerate) {
		        if (enumerate)
			        return count() == listed;
		        PQELOSHAREDB db = QELOShareDBOpen();
		        bool ok = db && QELOShareDBCheckExists(db, "SHR1032", 7, nullptr, 0) == 1;
		        if (db)
			        QELOShareDBClose(db);
		        return ok;
	        });
}

TEST(ShareStore, CheckedAndRebuilt)
{
	IN_SHARES_SANDBOX();
	PQELOSHAREDB db = QELOShareDBOpen(), other = nullptr;
	ASSERT_NE(db, nullptr);
	ASSERT_EQ(QELOShareDBOpenFile(&other, QELO_SHARE_DB_FILE), 0);
	EXPECT_EQ(QELOShareDBCheckAndRebuild(&db), 0);
	/* smb.conf one second newer or older: rebuilt; the other holder
	 * reopens the new tree. */
	for (int seconds : {1, -1}) {
		WriteFile("/usr/qelo/etc/smb.conf", ReadFile("/usr/qelo/etc/smb.conf") + "[extra" +
		                                            std::to_string(seconds + 1) +
		                                            "]\n\tpath=/volume1/x\n");
		Touch("/usr/qelo/etc/smb.conf", seconds);
		EXPECT_EQ(QELOShareDBCheckAndRebuild(&db), 1);
		EXPECT_EQ(QELOShareDBCheckAndRebuild(&other), 1);
		EXPECT_EQ(Walk(other), Walk(db));
		EXPECT_EQ(QELOShareDBCheckAndRebuild(&db), 0);
	}
	EXPECT_EQ(Walk(db).size(), 9u);
	QELOShareDBClose(other);
	/* A cut-short tree is rebuilt; a temporary tree left behind is not
	 * trusted. */
	ASSERT_EQ(truncate(QELO_SHARE_DB_FILE, 8191), 0);
	WriteFile(QELO_SHARE_DB_TMP_FILE, "left over");
	EXPECT_EQ(QELOShareDBCheckAndRebuild(&db), 1);
	EXPECT_EQ(Walk(db).size(), 9u);
	QELOShareDBClose(db);

	/* A store that cannot be built completely is not built at all. */
	std::filesystem::remove(QELO_SHARE_DB_FILE);
	std::filesystem::rename("/etc/group", "/etc/group.away");
	std::filesystem::remove_all("/tmp/.db.group.name.0966");
	EXPECT_EQ(QELOShareDBOpen(), nullptr);
	EXPECT_FALSE(std::filesystem::exists(QELO_SHARE_DB_FILE));
	std::filesystem::rename("/etc/group.away", "/etc/group");
	/* So is one with a list that cannot be cleaned: left empty, it would
	 * deny nobody. */
	std::string conf = ReadFile("/usr/qelo/etc/smb.conf");
	WriteFile("/usr/qelo/etc/smb.conf",
	          conf + "[x]\n\tpath=/x\n\tinvalid users=" + std::string(600, 'a') + "\n");
	EXPECT_EQ(QELOShareDBOpen(), nullptr);
	EXPECT_FALSE(std::filesystem::exists(QELO_SHARE_DB_FILE));
	std::filesystem::remove("/usr/qelo/etc/smb.conf");
	EXPECT_EQ(QELOShareDBOpen(), nullptr);
	EXPECT_EQ(SLIBErrGet(), ERR_OPEN_FAILED);
}

/* The first build of the share store, killed by
 * FirstBuildKilledAtAnyWriteIsRebuiltAtOnce. */
TEST(InnerShareKill, FirstBuild)
{
	if (!std::getenv("QELO_KILL_WRITER"))
		GTEST_SKIP() << "run by ShareStore.FirstBuildKilledAtAnyWriteIsRebuiltAtOnce";
	QELOShareDBClose(QELOShareDBOpen());
}

/* A first build of the share store killed at any of its writes: the next
 * change rebuilds the store at once and succeeds. */
TEST(ShareStore, FirstBuildKilledAtAnyWriteIsRebuiltAtOnce)
{
	QELO_NEED_STRACE();
	IN_SHARES_SANDBOX();
	/* The stores the lists are cleaned against, built beforehand. */
	QELOUserDBClose(QELOUserDBOpen());
	QELOGroupDBClose(QELOGroupDBOpen());
	const std::string conf = ReadFile("/usr/qelo/etc/smb.conf");
	const std::string job = "InnerShareKill.FirstBuild";
	qelo::test::StracePlan plan{.trace = "write", .out = "/root/trace", .kill = "write"};
	std::string err;
	ASSERT_EQ(qelo::test::RunSelfTraced({"QELO_KILL_WRITER=1"}, job, plan, &err), 0) << err;
	const int count =
	        static_cast<int>(qelo::test::TracedCalls(ReadFile(plan.out), "write").size());
	ASSERT_GT(count, 2);
	const std::vector<int> points = qelo::test::SampleCalls(count, 8);
	for (size_t n = 0; n < points.size(); ++n) {
		const std::string what =
		        "write #" + std::to_string(points[n]) + " of " + std::to_string(count);
		qelo::test::TellPoint(n + 1, points.size(), what);
		SCOPED_TRACE("killed at " + what);
		WriteFile("/usr/qelo/etc/smb.conf", conf);
		Shell("rm -rf /tmp/.db.qeloshare*");
		plan.when = points[n];
		EXPECT_NE(qelo::test::RunSelfTraced({"QELO_KILL_WRITER=1"}, job, plan), 0);
		PQELOSHAREDB db = QELOShareDBOpen();
		ASSERT_NE(db, nullptr) << std::hex << SLIBErrGet();
		EXPECT_EQ(QELOShareDBDelete(db, "public"), 0) << std::hex << SLIBErrGet();
		EXPECT_EQ(QELOShareDBDump(db), 0) << std::hex << SLIBErrGet();
		QELOShareDBClose(db);
		EXPECT_EQ(ReadFile("/usr/qelo/etc/smb.conf").find("[public]"), std::string::npos);
	}
}

/* ---- the settings file ---- */

/* The sections of a settings file by name, each with its lines. */
std::map<std::string, std::string> Sections(const std::string &text)
{
	std::map<std::string, std::string> out;
	std::string name;
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		std::string line = text.substr(at, end - at + 1);
		at = end == std::string::npos ? text.size() : end + 1;
		if (line[0] == '[')
			name = line.substr(1, line.find(']') - 1);
		if (!name.empty())
			out[name] += line;
	}
	return out;
}

TEST(ShareSettings, WrittenBackAndJudged)
{
	IN_SHARES_SANDBOX();
	std::string original = ReadFile("/usr/qelo/etc/smb.conf");
	Store s;
	ASSERT_NE(s.db, nullptr);
	ASSERT_EQ(QELOShareDBDump(s.db), 0) << std::hex << SLIBErrGet();
	std::string written = ReadFile("/usr/qelo/etc/smb.conf");
	auto want = Sections(original), got = Sections(written);
	/* The appliance's own sections come back as they were; the hand-made
	 * one in the writer's form, without guest access. */
	want["handmade"] = "[handmade]\n"
	                   "\tinvalid users=nobody,nobody\n"
	                   "\tvalid users=nobody,bob,alice,nobody\n"
	                   "\tcomment=\"made by hand\"\n"
	                   "\tpath=/volume1/handmade\n"
	                   "\tguest ok=no\n"
	                   "\tbrowseable=yes\n"
	                   "\tftp disable list=no\n"
	                   "\tftp disable modify=no\n"
	                   "\tftp disable download=no\n"
	                   "\tread list=nobody,bob,nobody\n"
	                   "\twrite list=nobody,alice,bob,nobody\n"
	                   "\twriteable=no\n";
	EXPECT_EQ(got, want);
	/* Reserved sections first, then the shares in key order. */
	EXPECT_EQ(written.rfind("[global]\n", 0), 0u) << written;
	EXPECT_LT(written.find("[handmade]"), written.find("[photo]"));

	/* Read again and written again: byte for byte. */
	Touch("/usr/qelo/etc/smb.conf", 2);
	ASSERT_EQ(QELOShareDBCheckAndRebuild(&s.db), 1);
	ASSERT_EQ(QELOShareDBDump(s.db), 0);
	EXPECT_EQ(ReadFile("/usr/qelo/etc/smb.conf"), written);

	/* The file service's own reader takes it; it knows no FTP keys. */
	for (const char *dir : {"/run/samba", "/var/lib/samba", "/var/cache/samba"})
		std::filesystem::create_directories(dir);
	int status = -1;
	std::string out = Shell("testparm -s /usr/qelo/etc/smb.conf 2>&1", &status);
	EXPECT_EQ(status, 0) << out;
	EXPECT_NE(out.find("Loaded services file OK."), std::string::npos) << out;
	/* Its only warnings are about the appliance's FTP keys. */
	for (const char *key : {"ftp disable list", "ftp disable modify", "ftp disable download"}) {
		std::string warn = std::string("Ignoring unknown parameter \"") + key + "\"\n";
		for (size_t at; (at = out.find(warn)) != std::string::npos;)
			out.erase(at, warn.size());
		warn = std::string("Unknown parameter encountered: \"") + key + "\"\n";
		for (size_t at; (at = out.find(warn)) != std::string::npos;)
			out.erase(at, warn.size());
	}
	EXPECT_EQ(out.find("Unknown"), std::string::npos) << out;
	EXPECT_EQ(out.find("Ignoring"), std::string::npos) << out;
	for (const char *line :
	     {"[photo]\n\tbrowseable = No\n\tcomment = \"Photos of the \"team\"\"\n"
	      "\tinvalid users = nobody @dev nobody\n\tpath = /volume1/photo\n"
	      "\tread list = nobody bob nobody\n",
	      "\twrite list = nobody alice @staff nobody\n",
	      "[public]\n\tcomment = \"Everybody's folder\"\n\tguest ok = Yes\n"
	      "\tinvalid users = nobody nobody\n\tpath = /volume1/public\n"
	      "\tread list = nobody nobody\n\tread only = No\n"})
		EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
}

TEST(ShareSettings, ReadingRules)
{
	IN_SHARES_SANDBOX();
	/* users2 is another group than users. */
	WriteFile("/etc/group", ReadFile("/etc/group") + "users2:x:65540:bob\n");
	WriteFile("/usr/qelo/etc/smb.conf",
	          "before=any section\n"
	          "[global]\n\tsecurity=user\n\n\t# its own comment\n"
	          "[homes]\n\tpath=/volume1/homes\n\twrite list=@users2\n\tguest "
	          "ok=yes\n\twriteable=yes\n"
	          "[w]\n\tpath=/w\n\tread list=@users\n\twrite list=alice,@USERS\n\tinvalid "
	          "users=@users\n"
	          "[r]\n\tpath=/r\n\tread list=bob,@users\n"
	          "[noguest]\n\tpath=/n\n\tguest ok=Yes\n\twriteable=yes\n\tbrowseable=No\n"
	          "[nopath]\n\tcomment=x\n"
	          "[relative]\n\tpath=volume1/r\n"
	          "[bad]\n\tpath=/b\n\tjust words\n"
	          "[empty]\n"
	          "[R]\n\tpath=/other\n");
	Store s;
	ASSERT_NE(s.db, nullptr) << std::hex << SLIBErrGet();
	auto shares = Walk(s.db);
	std::map<std::string, std::string> want = {
	        {"homes", "|/volume1/homes||@users2||210"},
	        {"w", "|/w|@users|alice,@users|@users|410"},
	        {"r", "|/r|||bob,@users|110"},
	        {"noguest", "|/n||||410"},
	};
	EXPECT_EQ(shares, want);
	ASSERT_EQ(QELOShareDBDump(s.db), 0);
	std::string written = ReadFile("/usr/qelo/etc/smb.conf");
	EXPECT_EQ(Sections(written)["global"],
	          "[global]\n\tsecurity=user\n\t\n\t# its own comment\n");
	EXPECT_EQ(written.find("before"), std::string::npos);
	EXPECT_NE(written.find("[r]\n\tinvalid users=nobody,nobody\n"
	                       "\tvalid users=nobody,bob,@users,nobody\n"),
	          std::string::npos)
	        << written;
}

TEST(ShareSettings, FailedWritesLeaveTheOldFile)
{
	IN_SHARES_SANDBOX();
	std::string original = ReadFile("/usr/qelo/etc/smb.conf");
	Store s;
	ASSERT_NE(s.db, nullptr);
	/* A share of no known access fails the whole dump. */
	QELOSHARE desc = Desc{"odd", "", "/odd", "", "", "", 8, 1, 0}.Share();
	ASSERT_EQ(QELOShareDBSet(s.db, nullptr, &desc), 0);
	EXPECT_EQ(QELOShareDBDump(s.db), -1);
	EXPECT_EQ(SLIBErrGet(), ERR_BAD_SHARE_TYPE);
	EXPECT_EQ(ReadFile("/usr/qelo/etc/smb.conf"), original);
	EXPECT_FALSE(std::filesystem::exists(QELO_SHARE_CONF_TMP));
	/* The tree now differs from the file: the next open rebuilds it. */
	QELOShareDBClose(s.db);
	s.db = QELOShareDBOpen();
	ASSERT_NE(s.db, nullptr);
	EXPECT_EQ(Walk(s.db).count("odd"), 0u);

	/* A write that fails part way. */
	EXPECT_TRUE(qelo::test::WithFileSizeLimit(1000, [] {
		Store t;
		return t.db && QELOShareDBDump(t.db) == -1 && SLIBErrGet() == ERR_WRITE_FAILED;
	}));
	EXPECT_EQ(ReadFile("/usr/qelo/etc/smb.conf"), original);
	EXPECT_FALSE(std::filesystem::exists(QELO_SHARE_CONF_TMP));
}

} // namespace
