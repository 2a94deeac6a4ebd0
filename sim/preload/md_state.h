/* The state file of one emulated md array: key=value lines, '#' comments. */
#ifndef SIM_PRELOAD_MD_STATE_H
#define SIM_PRELOAD_MD_STATE_H

#include <cstdint>
#include <map>
#include <string>

namespace sim
{

class MdState
{
public:
	/* The key's value as a number (decimal, or 0x hexadecimal), else def. */
	long long Number(const std::string &key, long long def) const;
	/* n numbers separated by blanks; false when the key is absent or short. */
	bool Words(const std::string &key, uint32_t *words, int n) const;
	/* The errno planned for a request ("fail_info", ...), 0 for none. */
	int FailErrno(const char *request) const;

	std::map<std::string, std::string> values;
};

/* Reads "md<N>" from the state directory; false when it does not exist. */
bool LoadMdState(int md, MdState *state);

} // namespace sim

#endif
