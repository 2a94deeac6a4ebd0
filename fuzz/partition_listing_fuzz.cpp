/* Fuzz target: the reader of one partition from the one-line listing of
 * the partition-table tool (device, start, end, sectors, type, name).
 *
 * Input: the tool's output (any bytes). Only the first line counts, at most
 * 63 characters of it; its fields are split at runs of blanks and tabs. The
 * read gives the sectors of field 4, the start of field 2 and the type of
 * field 5 exactly as they stand (decimal, decimal, hexadecimal), each of
 * them followed by a blank or a tab, the start and the type within 32 bits;
 * any other line fails the read with both outputs left as they were. */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_diff.h"
#include "raid/raid_internal.h"
#include "sandbox.h"

using qelo::fuzz::Require;

namespace
{

struct Partition {
	int64_t sectors;
	uint32_t start, id;
};

bool IsDigits(std::string_view text, bool hex)
{
	if (text.empty())
		return false;
	for (char c : text) {
		bool digit = c >= '0' && c <= '9';
		bool letter = (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
		if (!digit && !(hex && letter))
			return false;
	}
	return true;
}

/* A field's number when it is one of the base and fits in max. */
std::optional<uint64_t> Number(std::string_view field, int base, uint64_t max)
{
	if (base == 16 && field.size() > 2 && field[0] == '0' && (field[1] | 0x20) == 'x')
		field.remove_prefix(2);
	if (!IsDigits(field, base == 16))
		return std::nullopt;
	uint64_t value = 0;
	for (char c : field) {
		unsigned digit = c <= '9' ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
		if (value > (max - digit) / unsigned(base))
			return std::nullopt;
		value = value * unsigned(base) + digit;
	}
	return value;
}

/* What the listing says, read apart from the product's parser. */
std::optional<Partition> Expected(std::string_view out)
{
	size_t nl = out.find('\n');
	std::string_view line = out.substr(0, nl == out.npos ? out.size() : nl + 1);
	line = line.substr(0, std::min<size_t>(63, line.find('\0')));
	auto fields = qelo::fuzz::SplitFields(line);
	/* The type must be followed by a blank: the line goes on after it. */
	if (fields.size() < 5 ||
	    line.find_first_of(" \t", size_t(fields[4].data() - line.data())) == line.npos)
		return std::nullopt;
	auto start = Number(fields[1], 10, UINT32_MAX);
	auto sectors = Number(fields[3], 10, INT64_MAX);
	auto id = Number(fields[4], 16, UINT32_MAX);
	if (!start || !sectors || !id)
		return std::nullopt;
	return Partition{int64_t(*sectors), uint32_t(*start), uint32_t(*id)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string out(reinterpret_cast<const char *>(data), size);
	FILE *fp = fmemopen(out.data(), out.size() ? out.size() : 1, "r");
	Require(fp != nullptr, "a stream over the input");
	uint32_t start = 0xAAAAAAAA, id = 0xBBBBBBBB;
	int64_t sectors = qelo::RAIDIPartitionListing(fp, &start, &id);
	std::fclose(fp);

	auto want = size ? Expected(out) : std::nullopt;
	if (!want) {
		Require(sectors == -1, "a listing read that says no partition");
		Require(start == 0xAAAAAAAA && id == 0xBBBBBBBB, "an output set on a failure");
		return 0;
	}
	Require(sectors == want->sectors, "the sectors differ from the listing's");
	Require(start == want->start, "the start differs from the listing's");
	Require(id == want->id, "the type differs from the listing's");
	return 0;
}
