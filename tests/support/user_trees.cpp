#include "support/user_trees.h"

#include <gtest/gtest.h>

#include "qelo/bdb.h"
#include "slib/err.h"

namespace qelo::test
{

std::multimap<std::string, std::string> Records(PQELOUSERDB db)
{
	std::multimap<std::string, std::string> out;
	const struct {
		const char *name;
		PQELOBDB tree;
	} trees[] = {{"name", db->pPWDName},
	             {"uid", db->pPWDUID},
	             {"smb", db->pPWDSMB},
	             {"misc", db->pPWDQeloser},
	             {"shadow", db->pPWDShadow}};
	void *key = nullptr, *data = nullptr;
	uint32_t cb_key = 0, cb_data = 0;
	for (const auto &t : trees) {
		EXPECT_EQ(QELOBDbCursorSetType(t.tree, BDB_CURSOR_FIRST), 0);
		while (QELOBDbCursorGet(t.tree, 0, &key, &cb_key, &data, &cb_data) == 0) {
			EXPECT_EQ(QELOBDbCursorSetType(t.tree, BDB_CURSOR_NEXT), 0);
			out.emplace(std::string(t.name) + " " +
			                    std::string(static_cast<char *>(key), cb_key),
			            std::string(static_cast<char *>(data), cb_data));
		}
	}
	QELOBDbBufFree(key);
	QELOBDbBufFree(data);
	return out;
}

std::multimap<std::string, std::string> Users(PQELOUSERDB db)
{
	auto all = Records(db);
	for (auto it = all.begin(); it != all.end();) {
		size_t sp = it->first.find(' ');
		bool keep = it->first[sp + 1] != '#' || it->first.ends_with("#CURRENT_UID");
		it = keep ? std::next(it) : all.erase(it);
	}
	return all;
}

std::string Get(PQELOUSERDB db, const char *key, PQELOUSER *u)
{
	return QELOUserDBGet(db, key, u) == 0 ? (*u)->szName
	                                      : "<" + std::to_string(SLIBErrGet()) + ">";
}

} // namespace qelo::test
