/* Locked ranges of the flash. Locking merges a range with those it touches
 * and unlocking cuts it out of them, so the state lists each locked stretch
 * once. */
#include <algorithm>

#include "mtd.h"

namespace sim::mtd
{

bool Flash::Locked(const Range &r) const
{
	return std::any_of(locks.begin(), locks.end(),
	                   [&](const Range &l) { return l.Overlaps(r); });
}

void Flash::Lock(Range r)
{
	Unlock(r);
	locks.push_back(r);
	std::sort(locks.begin(), locks.end(),
	          [](const Range &x, const Range &y) { return x.start < y.start; });
	std::vector<Range> merged;
	for (const auto &l : locks) {
		if (!merged.empty() && merged.back().end() >= l.start)
			merged.back().len =
			        std::max(merged.back().end(), l.end()) - merged.back().start;
		else
			merged.push_back(l);
	}
	locks = merged;
}

void Flash::Unlock(Range r)
{
	std::vector<Range> kept;
	for (const auto &l : locks) {
		if (!l.Overlaps(r)) {
			kept.push_back(l);
			continue;
		}
		if (l.start < r.start)
			kept.push_back({l.start, r.start - l.start});
		if (l.end() > r.end())
			kept.push_back({r.end(), l.end() - r.end()});
	}
	locks = kept;
}

} // namespace sim::mtd
