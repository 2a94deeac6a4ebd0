/* The emulated flash of a sandbox: laying it out with sim/mkflash, reading
 * FIS directories independently of the SDK, reading the stand-in's journal. */
#ifndef TESTS_SUPPORT_FLASH_H
#define TESTS_SUPPORT_FLASH_H

#include <cstdint>
#include <string>
#include <vector>

#include "support/sandbox.h"

namespace qelo::test
{

/* Runs mkflash on the sandbox's /dev and state ("fis", "single", "whole"). */
void LayOutFlash(Sandbox &sb, const std::string &layout = "fis",
                 const std::vector<std::string> &extra_names = {});

/* A 256-byte FIS entry, decoded byte by byte as little-endian words. */
struct FisEntry {
	std::string name; /* up to the first NUL, at most 16 bytes */
	uint32_t base, mem_base, size, datalen;
};
/* The entries at the start of bytes, up to the first one beginning 0xFF. */
std::vector<FisEntry> ParseFis(const std::string &bytes);
/* One entry as it lies on flash. */
std::string FisBytes(const std::string &name, uint32_t base, uint32_t size, uint32_t datalen);

/* The stand-in's journal, one line an element, without the pid. */
std::vector<std::string> Journal(const Sandbox &sb);

} // namespace qelo::test

#endif
