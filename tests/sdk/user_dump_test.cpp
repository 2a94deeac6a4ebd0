/* The user dump's three-way merge of one account file, and the marker of
 * its complete set. */
#include <gtest/gtest.h>

#include <string>

#include "user/user_internal.h"

namespace
{

struct MergeCase {
	const char *name, *from, *dumped, *now;
	int id_field;
	const char *want;     /* the merged text; nullptr: a conflict */
	const char *conflict; /* the name the conflict gives */
};

constexpr MergeCase kMerge[] = {
        {"OthersLineAdded", "a:x:1\n", "a:x:1\n", "a:x:1\nb:x:2\n", 2, "a:x:1\nb:x:2\n", ""},
        {"BothChangeOtherLines", "a:x:1:c\nb:x:2:c\n", "a:x:1:d\nb:x:2:c\n", "a:x:1:c\nb:x:2:e\n",
         2, "a:x:1:d\nb:x:2:e\n", ""},
        {"BothChangeOneLine", "a:x:1:c\n", "a:x:1:d\n", "a:x:1:e\n", 2, nullptr, "a"},
        {"DumpDeletes", "a:x:1\nb:x:2\n", "b:x:2\n", "a:x:1\nb:x:2\nc:x:3\n", 2, "b:x:2\nc:x:3\n",
         ""},
        {"OtherDeletes", "a:x:1\nb:x:2\n", "a:x:1\nb:x:2:z\n", "b:x:2\n", 2, "b:x:2:z\n", ""},
        {"OtherDeletesWhatTheDumpChanged", "a:x:1\n", "a:x:1:z\n", "", 2, nullptr, "a"},
        {"SameLineAddedByBoth", "", "f:x:5\n", "f:x:5\n", 2, "f:x:5\n", ""},
        {"SameNameAddedByBoth", "", "f:x:5\n", "f:x:6\n", 2, nullptr, "f"},
        {"SameUidAddedByBoth", "a:x:1\n", "a:x:1\nf:x:5\n", "a:x:1\ng:x:5\n", 2, nullptr, "f"},
        /* A batch bob -> carl, alice -> bob against usermod -l alicia
         * alice: bob and alicia would share 1026. */
        {"RenameOntoAnIdRenamedSince", "alice:x:1026\nbob:x:1027\n", "bob:x:1026\ncarl:x:1027\n",
         "alicia:x:1026\nbob:x:1027\n", 2, nullptr, "bob"},
        {"NameInAnotherCase", "", "Bob:x:7\n", "bob:x:8\n", 2, nullptr, "Bob"},
        {"IdsSharedBeforeStayShared", "root:x:0\ntoor:x:0\n", "root:x:0\ntoor:x:0\na:x:5\n",
         "root:x:0\ntoor:x:0\n", 2, "root:x:0\ntoor:x:0\na:x:5\n", ""},
        {"SameUidAddedByBothInSamba", "", "f:5:H\n", "g:5:H\n", 1, nullptr, "f"},
        {"FileWithoutIds", "", "f:h\n", "g:h\n", -1, "f:h\ng:h\n", ""},
        {"Comments", "#c1\na:x:1\n", "#c2\na:x:1\n", "#c1\na:x:1\n#mine\n", 2,
         "#c2\na:x:1\n#mine\n", ""},
        {"NoFinalLineFeed", "a:x:1", "a:x:1:z", "a:x:1\nb:x:2", 2, "a:x:1:z\nb:x:2\n", ""},
};

TEST(UserDumpMerge, Cases)
{
	for (const MergeCase &c : kMerge) {
		SCOPED_TRACE(c.name);
		std::string merged = "untouched", conflict;
		const int rc = qelo::USERIMergeDump(c.from, c.dumped, c.now, c.id_field, &merged,
		                                    &conflict);
		if (c.want) {
			EXPECT_EQ(rc, 0) << conflict;
			EXPECT_EQ(merged, c.want);
		} else {
			EXPECT_EQ(rc, 1) << merged;
			EXPECT_EQ(conflict, c.conflict);
		}
	}
}

constexpr char kMarker[] = "0 5 10 1700000000 1 6 10 1700000001 2\n"
                           "1 - 7 0 -5 999999999\n"
                           "2 8 3 1 0 9 3 1 0\n"
                           "3 11 2 1 0 12 2 1 0\n"
                           "end\n";

TEST(UserDumpMarker, OnlyAWholeMarkerAsWrittenReads)
{
	qelo::UserDumpMarker m;
	ASSERT_TRUE(qelo::USERIDumpMarkerParse(kMarker, &m));
	EXPECT_EQ(qelo::USERIDumpMarkerText(m), kMarker);
	EXPECT_FALSE(m.from[1].present);
	EXPECT_EQ(m.tmp[1].sec, -5);
	const std::string whole = kMarker;
	const struct {
		const char *name;
		std::string text;
	} bad[] = {
	        {"Empty", ""},
	        {"Cut", whole.substr(0, whole.size() - 1)},
	        {"NoEnd", whole.substr(0, whole.find("end"))},
	        {"AfterTheEnd", whole + "x"},
	        {"NoTemporary", "0 - -\n1 - -\n2 - -\n3 - -\nend\n"},
	        {"LeadingZero", "0 05 10 1 2 6 10 1 2\n" + whole.substr(whole.find("\n") + 1)},
	        {"Plus", "0 +5 10 1 2 6 10 1 2\n" + whole.substr(whole.find("\n") + 1)},
	        {"TwoBlanks", "0  5 10 1 2 6 10 1 2\n" + whole.substr(whole.find("\n") + 1)},
	        {"Overflow", "0 99999999999999999999999 10 1 2 6 10 1 2\n" +
	                             whole.substr(whole.find("\n") + 1)},
	        {"NanosecondsTooMany",
	         "0 5 10 1 1000000000 6 10 1 2\n" + whole.substr(whole.find("\n") + 1)},
	        {"FilesOutOfOrder", "1" + whole.substr(1)},
	};
	for (const auto &b : bad) {
		SCOPED_TRACE(b.name);
		EXPECT_FALSE(qelo::USERIDumpMarkerParse(b.text, &m));
	}
}

} // namespace
