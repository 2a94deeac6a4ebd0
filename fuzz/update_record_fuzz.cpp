/* libFuzzer target: the parser of the record of the update in progress.
 * Input: one byte, then the record's text. The byte's low bits choose the
 * flash the record is read on (a FIS directory of the normal or of the
 * single-disk set, or a whole-flash device); with its high bit set the
 * harness ends the text with the digest line of what precedes, so that
 * mutations reach the checks behind the digest. An accepted record must
 * be whole (written again it gives the same bytes, its digest line last
 * and of every byte before it) and coherent (one before line a row of the
 * table, named as the row's device is); the parser sees the text in a
 * block of its exact length, so a read past it is caught. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nettle/sha2.h>
#include <string>

#include "flash/flash_internal.h"
#include "updt/flash.h"

namespace
{

[[noreturn]] void Broken(const char *what)
{
	std::fprintf(stderr, "accepted record breaks a rule: %s\n", what);
	abort();
}

std::string Sha256Hex(const std::string &text)
{
	sha256_ctx ctx;
	sha256_init(&ctx);
	sha256_update(&ctx, text.size(), reinterpret_cast<const uint8_t *>(text.data()));
	uint8_t out[SHA256_DIGEST_SIZE];
	sha256_digest(&ctx, sizeof(out), out);
	std::string hex;
	char two[3];
	for (uint8_t b : out) {
		std::snprintf(two, sizeof(two), "%02x", b);
		hex += two;
	}
	return hex;
}

/* The record as coherent as the flash demands, judged apart from the
 * parser: one before line a row, each named as its row or device. */
void CheckCoherent(const updt::flash::UpdateRecord &rec, bool whole)
{
	if (rec.kind.empty()) {
		if (!rec.before.empty() || !rec.after.empty())
			Broken("partitions without a kind");
		return;
	}
	if (rec.kind != (whole ? "whole" : "fis"))
		Broken("a record of another flash");
	if (rec.before.size() != static_cast<size_t>(gcPatchInfo))
		Broken("not one before line a partition");
	for (size_t k = 0; k < rec.before.size(); ++k) {
		const QELOFISENTRY &e = rec.before[k].entry;
		if (whole ? strncmp(e.name, gPatchInfo[k].part, sizeof(e.name)) != 0
		          : !SzUPDTGetDeviceByName(
		                    std::string(e.name, strnlen(e.name, 16)).c_str()))
			Broken("a partition named as no device");
		if (rec.before[k].digest.size() != 64)
			Broken("a partition without its digest");
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	const int kind = data[0] % 3;
	const bool whole = kind == 2;
	UPDTSelectTables(kind == 1 ? 1 : 0);
	std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
	if (data[0] & 0x80)
		text += "digest " + Sha256Hex(text) + "\n";

	/* A block of the text's exact length, not a string's, whose NUL
	 * would hide a read past the end. */
	std::unique_ptr<char[]> block(new char[text.size()]);
	std::memcpy(block.get(), text.data(), text.size());
	updt::flash::UpdateRecord rec;
	const char *why = nullptr;
	if (!updt::flash::ParseUpdateRecord({block.get(), text.size()}, whole, &rec, &why)) {
		if (!why || !*why)
			Broken("refused without a reason");
		return 0;
	}
	if (updt::flash::RecordText(rec) != text)
		Broken("written again it differs");
	const size_t last = text.rfind('\n', text.size() - 2);
	const size_t from = last == std::string::npos ? 0 : last + 1;
	if (text.compare(from, std::string::npos,
	                 "digest " + Sha256Hex(text.substr(0, from)) + "\n"))
		Broken("its last line is not the digest of what precedes");
	CheckCoherent(rec, whole);
	return 0;
}
