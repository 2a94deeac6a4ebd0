/* Reading a user store whole, for comparing stores, and a user by key. */
#ifndef TESTS_SUPPORT_USER_TREES_H
#define TESTS_SUPPORT_USER_TREES_H

#include <map>
#include <string>

#include "qelo/user.h"

namespace qelo::test
{

/* Every record of the five trees, "tree key=value" ('#' keys included). */
std::multimap<std::string, std::string> Records(PQELOUSERDB db);
/* The records without the bookkeeping ones that differ between builds. */
std::multimap<std::string, std::string> Users(PQELOUSERDB db);
/* The name of the user stored under key (read into *u), or "<code>" with
 * the error code of the look-up. */
std::string Get(PQELOUSERDB db, const char *key, PQELOUSER *u);

} // namespace qelo::test

#endif
