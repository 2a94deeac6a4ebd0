#include "md_state.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sim.h"

namespace sim
{

namespace
{
std::string Trim(const std::string &s)
{
	size_t b = s.find_first_not_of(" \t\r");
	size_t e = s.find_last_not_of(" \t\r");
	return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}
} // namespace

long long MdState::Number(const std::string &key, long long def) const
{
	auto it = values.find(key);
	return it == values.end() ? def : std::strtoll(it->second.c_str(), nullptr, 0);
}

bool MdState::Words(const std::string &key, uint32_t *words, int n) const
{
	auto it = values.find(key);
	if (it == values.end())
		return false;
	std::istringstream in(it->second);
	for (int i = 0; i < n; i++) {
		std::string w;
		if (!(in >> w))
			return false;
		words[i] = static_cast<uint32_t>(std::strtoull(w.c_str(), nullptr, 0));
	}
	return true;
}

int MdState::FailErrno(const char *request) const
{
	return static_cast<int>(Number(std::string("fail_") + request, 0));
}

bool LoadMdState(int md, MdState *state)
{
	std::ifstream in(StatePath(("md" + std::to_string(md)).c_str()));
	if (!in)
		return false;
	for (std::string line; std::getline(in, line);) {
		if (line.empty() || line[0] == '#')
			continue;
		size_t eq = line.find('=');
		if (eq != std::string::npos)
			state->values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
	}
	return true;
}

} // namespace sim
