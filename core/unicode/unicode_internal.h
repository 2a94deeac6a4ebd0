/* Shared state and helpers of the Unicode module.
 *
 * The helpers return an SLIBERR code instead of recording it, so that a
 * caller which treats a failure as an answer (the list's sort order asks
 * whether a text is UTF-8 at all) leaves the error record alone; the
 * public functions record the code they return. */
#ifndef CORE_UNICODE_UNICODE_INTERNAL_H
#define CORE_UNICODE_UNICODE_INTERNAL_H

#include "slib/unicode.h"

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include "toolkit/raii.h"

namespace slib
{

/* Process-wide and never released: the library is single-threaded, and a
 * collator or converter is dear to open. */
struct UnicodeCache {
	UCollator *collator;
	UConverter *converters[SLIB_CODEPAGE_COUNT];
	bool locale_accepted;
	bool data_dir_chosen;
};

extern constinit UnicodeCache g_unicode;

/* The locale of the collator and of upper-casing: ICU's root locale. */
inline constexpr char kLocale[] = "";

/* Converter names by code-page number. */
extern const char *const kConverterNames[SLIB_CODEPAGE_COUNT];

/* A UTF-16 text that stays on the stack while it is short, which is nearly
 * always: names, keys and passwords. */
class U16Buffer
{
public:
	U16Buffer() = default;
	U16Buffer(const U16Buffer &) = delete;
	U16Buffer &operator=(const U16Buffer &) = delete;

	UChar *data() { return heap_ ? heap_.get() : inline_; }
	int capacity() const { return capacity_; }
	/* Makes room for units code units; false when memory is short. */
	bool Reserve(int units);

	int length = 0;

private:
	static constexpr int kInline = 256;
	UChar inline_[kInline];
	MallocPtr<UChar> heap_;
	int capacity_ = kInline;
};

/* Ensures ICU looks for converter files where the appliance keeps them: the
 * directory in ICU_DATA, else /usr/lib. */
void SLIBIUnicodeChooseDataDir() noexcept;

/* UTF-8 to UTF-16: 0, ERR_SYSTEM (not UTF-8, or longer than an int can
 * count) or ERR_OUT_OF_MEMORY. */
int SLIBIUnicodeFromUTF8(const char *sz, U16Buffer &out) noexcept;
/* Upper-cases len units of src with the process locale into out: 0,
 * ERR_NOT_FOUND (locale), ERR_SYSTEM or ERR_OUT_OF_MEMORY. */
int SLIBIUnicodeUpper16(const UChar *src, int len, U16Buffer &out) noexcept;
/* UTF-8 to its upper-cased UTF-16 form: the two steps above. */
int SLIBIUnicodeUpperFromUTF8(const char *sz, U16Buffer &out) noexcept;
/* -1, 0 or 1; -2 with the reason in *code (0: already recorded). */
int SLIBIUnicodeCaseCmp(const char *a, const char *b, int *code) noexcept;
/* Whether sz converts to UTF-16, i.e. can take part in a case compare. */
bool SLIBIUnicodeIsUTF8(const char *sz) noexcept;

} // namespace slib

#endif
