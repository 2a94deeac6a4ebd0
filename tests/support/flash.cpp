/* The emulated flash of a sandbox, as tests see it. */
#include "support/flash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "support/shell.h"

namespace qelo::test
{
namespace
{

std::string Quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s)
		q += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return q + "'";
}

uint32_t Word(const std::string &b, size_t at)
{
	uint32_t v = 0;
	for (int i = 3; i >= 0; --i)
		v = v << 8 | static_cast<unsigned char>(b[at + i]);
	return v;
}

void PutWord(std::string &b, size_t at, uint32_t v)
{
	for (int i = 0; i < 4; ++i)
		b[at + i] = static_cast<char>(v >> (8 * i));
}

} // namespace

void LayOutFlash(Sandbox &sb, const std::string &layout, const std::vector<std::string> &extra)
{
	std::string cmd = std::string(QELO_BINARY_DIR) + "/sim/mkflash --dev " +
	                  Quote(sb.Host("/dev")) + " --state " + Quote(sb.State()) + " --layout " +
	                  layout;
	for (const auto &name : extra)
		cmd += " --extra " + Quote(name);
	/* Not std::system, which would leave the test deaf to SIGINT meanwhile. */
	int status = -1;
	const std::string out = Shell(cmd, &status);
	ASSERT_EQ(status, 0) << cmd << "\n" << out;
}

std::vector<FisEntry> ParseFis(const std::string &b)
{
	std::vector<FisEntry> out;
	for (size_t at = 0; at + 256 <= b.size() && static_cast<unsigned char>(b[at]) != 0xFF;
	     at += 256) {
		std::string name = b.substr(at, 16);
		name = name.substr(0, name.find('\0'));
		out.push_back({name, Word(b, at + 16), Word(b, at + 20), Word(b, at + 24),
		               Word(b, at + 32)});
	}
	return out;
}

std::string FisBytes(const std::string &name, uint32_t base, uint32_t size, uint32_t datalen)
{
	std::string e(256, '\0');
	e.replace(0, std::min<size_t>(name.size(), 16), name.substr(0, 16));
	PutWord(e, 16, base);
	PutWord(e, 20, base);
	PutWord(e, 24, size);
	PutWord(e, 32, datalen);
	return e;
}

std::vector<std::string> Journal(const Sandbox &sb)
{
	std::vector<std::string> lines;
	std::istringstream in(sb.Read("/sim/flash.journal"));
	std::string line;
	while (std::getline(in, line))
		lines.push_back(line.substr(line.find(' ') + 1));
	return lines;
}

} // namespace qelo::test
