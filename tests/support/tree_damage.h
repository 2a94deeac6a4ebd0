/* Damaging a btree file of a store in place, as a failing disk or a stray
 * write would: the file keeps its size, and nothing in its status tells. */
#ifndef TESTS_SUPPORT_TREE_DAMAGE_H
#define TESTS_SUPPORT_TREE_DAMAGE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qelo::test
{

enum class Damage {
	kLeafInverted, /* 64 bytes inverted in the leaf page that holds the key */
	kLeafZeroed,   /* that leaf page zeroed whole */
	kInnerZeroed,  /* an inner page of the lowest inner level zeroed whole */
};

/* Names a kind of damage for a trace. */
const char *DamageName(Damage damage);

/* Damages the tree file at path; key: bytes of a stored key (with its NUL
 * where the key has one), which selects the leaf. true when a page of the
 * kind was found and written. */
bool DamageTree(const std::string &path, const std::string &key, Damage damage);

/* For each tree (its path, and a key as DamageTree takes it), each kind of
 * damage and each of the two reads: seals the store whole with seal(),
 * damages the tree and expects read(whole) to hold in a child, under an
 * alarm for a read that runs without end. whole: false for a look-up,
 * true for a read of the whole store, named whole_name in the trace. */
void ExpectDamageNeverRead(const std::vector<std::pair<std::string, std::string>> &trees,
                           const std::function<void()> &seal, const char *whole_name,
                           const std::function<bool(bool whole)> &read);

} // namespace qelo::test

#endif
