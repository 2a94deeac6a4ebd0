/* Fuzz target: the reader of "/usr/qelo/etc/smb.conf" into the share store,
 * and the writer of the store back into the file.
 *
 * Input: the file's content (any bytes). The store is built from it and
 * written back; the store built from what was written must hold the same
 * records: the same keys, each share with the same texts and numbers, each
 * reserved section with the same name and lines. Two things the file's form
 * cannot keep are allowed for: a reserved line is read back trimmed once
 * more (it is written after a tab as it stands), and a share whose lists
 * hold the group "@users" reads back the access that entry gives. The
 * reserved sections are written first, each header and line byte for byte
 * as stored, and where nothing had to be allowed for a second write gives
 * the first file again. A file with a user list that cannot be cleaned (a
 * name that is not UTF-8 or too long) builds no store at all, never one
 * with that list taken as empty: then nothing is left behind. Accounts come
 * from the appliance stand-in's fixtures; every file lives in a sandbox of
 * its own. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "qelo/bdb.h"
#include "qelo/share.h"
#include "sandbox.h"
#include "slib/err.h"
#include "slib/list.h"
#include "slib/str.h"

using qelo::fuzz::Require;

namespace
{

/* A record of the tree as it reads: a share's fields, or a reserved
 * section's name and lines. */
struct Record {
	std::vector<std::string> texts;
	int type = 0, browse = 0, ftp = 0;
	bool reserved = false;

	bool operator==(const Record &) const = default;
};

using Records = std::map<std::string, Record>;

Record ShareRecord(const void *data, uint32_t cb)
{
	PQELOSHARE share = nullptr;
	Require(QELOShareDBUnPack(data, cb, &share) == 0, "a stored share cannot be unpacked");
	Record r;
	for (const char *text : {share->szName, share->szComment, share->szPath,
	                         share->szInvalidUsers, share->szWriteList, share->szReadList})
		r.texts.emplace_back(text);
	r.type = share->fType;
	r.browse = share->bBrowseable;
	r.ftp = share->fFtpDisable;
	QELOShareFree(share);
	return r;
}

Record ReservedRecord(const void *data, uint32_t cb)
{
	PSLIBSZLIST list = QELOListDBUnpack(data, int(cb));
	Require(list != nullptr && list->nItem > 0, "a stored section cannot be unpacked");
	Record r;
	r.reserved = true;
	for (intptr_t i = 0; i < list->nItem; i++)
		r.texts.emplace_back(list->rgszItem[i]);
	SLIBSzListFree(list);
	return r;
}

/* Builds the store from the settings file as it stands and reads every
 * record but the bookkeeping ones; the handle stays open in *db. */
Records Build(PQELOSHAREDB *db)
{
	(void) unlink(QELO_SHARE_DB_FILE);
	Require(QELOShareDBOpenFile(db, QELO_SHARE_DB_FILE) == 1, "the store cannot be built");
	PQELOBDB tree = (*db)->pDb;
	Require(QELOBDbCursorSetType(tree, BDB_CURSOR_FIRST) == 0, "the cursor");
	Records records;
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	for (bool first = true; QELOBDbCursorGet(tree, 0, &key, &cb_key, &data, &cb_data) == 0;
	     first = false) {
		if (first)
			Require(QELOBDbCursorSetType(tree, BDB_CURSOR_NEXT) == 0, "the cursor");
		std::string k(static_cast<char *>(key), strnlen(static_cast<char *>(key), cb_key));
		if (k.starts_with("#QELO@"))
			continue;
		records[k] = k.starts_with('#') ? ReservedRecord(data, cb_data)
		                                : ShareRecord(data, cb_data);
	}
	Require(SLIBErrGet() == ERR_END_OF_DATA, "the walk ended early");
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return records;
}

std::string Trimmed(const std::string &line)
{
	std::string text = line;
	(void) SLIBStrTrimSpace(text.data(), nullptr);
	return text.c_str();
}

bool HasEntry(const std::string &list, const std::string &entry)
{
	return ("," + list + ",").find("," + entry + ",") != std::string::npos;
}

/* What the records read back as, once written. */
Records ReadBack(const Records &written)
{
	Records back = written;
	for (auto &[key, r] : back) {
		if (r.reserved) {
			for (size_t i = 1; i < r.texts.size(); i++)
				r.texts[i] = Trimmed(r.texts[i]);
			continue;
		}
		static const int kTypeOfList[] = {QELO_SHARE_NO_ACCESS, QELO_SHARE_READ_WRITE,
		                                  QELO_SHARE_READ_ONLY};
		for (int i = 0; i < 3; i++) {
			if (HasEntry(r.texts[3 + size_t(i)], "@users")) {
				r.type = kTypeOfList[i];
				break;
			}
		}
	}
	return back;
}

/* The reserved sections as the writer promises them, in key order. */
std::string ReservedText(const Records &records)
{
	std::string text;
	for (const auto &[key, r] : records) {
		if (!r.reserved)
			continue;
		text += "[" + r.texts[0] + "]\n";
		for (size_t i = 1; i < r.texts.size(); i++)
			text += "\t" + r.texts[i] + "\n";
	}
	return text;
}

/* An appliance file, the stand-in's fixture that gives it, and its text. */
struct Fixture {
	const char *to;
	std::string from, text;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* Read before the sandbox lays its memory folders over /tmp and /etc,
	 * where the fixtures may live (a checkout under /tmp). */
	std::vector<Fixture> fixtures;
	for (const char *file :
	     {"/etc/passwd", "/etc/group", "/etc/group_desc", "/etc/shadow", "/etc/qelouser.conf",
	      "/usr/qelo/etc/private/smbpasswd", "/usr/qelo/etc/private/domain_user",
	      "/usr/qelo/etc/private/domain_group"})
		fixtures.push_back({file, std::string(FUZZ_FIXTURES "/accounts") + file, ""});
	fixtures.push_back({"/etc/qeloinfo.conf", FUZZ_FIXTURES "/base/etc/qeloinfo.conf", ""});
	for (Fixture &f : fixtures) {
		f.text = qelo::fuzz::GetFile(f.from.c_str());
		Require(!f.text.empty(), "a fixture file is missing");
	}
	qelo::fuzz::EnterSandbox({"/etc", "/run", "/var/run", "/tmp"});
	qelo::fuzz::OverlayFolder("/usr");
	qelo::fuzz::MakeFolders("/usr/qelo/etc/private");
	for (const Fixture &f : fixtures)
		qelo::fuzz::PutFile(f.to, f.text);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	qelo::fuzz::PutFile(QELO_SHARE_CONF, data, size);
	PQELOSHAREDB db = nullptr;
	(void) unlink(QELO_SHARE_DB_FILE);
	if (QELOShareDBOpenFile(&db, QELO_SHARE_DB_FILE) != 1) {
		Require(access(QELO_SHARE_DB_FILE, F_OK) != 0, "a refused build left a store");
		return 0;
	}
	QELOShareDBClose(db);
	db = nullptr;
	Records read = Build(&db);
	/* What the reader stored the writer can put in words. */
	Require(QELOShareDBDump(db) == 0, "the store read cannot be written");
	QELOShareDBClose(db);
	std::string written = qelo::fuzz::GetFile(QELO_SHARE_CONF);
	Require(written.starts_with(ReservedText(read)),
	        "the reserved sections are not written as stored");

	db = nullptr;
	Records back = Build(&db);
	Records want = ReadBack(read);
	Require(back == want, "the store read back from the written file differs");
	if (want == read) {
		Require(QELOShareDBDump(db) == 0, "a second write failed");
		Require(qelo::fuzz::GetFile(QELO_SHARE_CONF) == written,
		        "a second write differs from the first");
	}
	QELOShareDBClose(db);
	return 0;
}
