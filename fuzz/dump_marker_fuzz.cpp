/* libFuzzer target: the marker of a user dump's complete set, as the
 * settling of a cut-short dump reads it. A marker is accepted only whole
 * and consistent: exactly as the dump writes it (so written again it gives
 * the same bytes), with a temporary for every file; the reader never reads
 * past its input, which lies in a block of its own size. */
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "sandbox.h"
#include "user/user_internal.h"

using qelo::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	auto block = std::make_unique<char[]>(size ? size : 1);
	if (size)
		std::memcpy(block.get(), data, size);
	const std::string_view text(block.get(), size);
	qelo::UserDumpMarker marker;
	if (!qelo::USERIDumpMarkerParse(text, &marker))
		return 0;
	Require(qelo::USERIDumpMarkerText(marker) == text, "a marker read that is not whole");
	for (const qelo::UserDumpFileId &tmp : marker.tmp)
		Require(tmp.present, "a set without one of its temporaries");
	qelo::UserDumpMarker again;
	Require(qelo::USERIDumpMarkerParse(qelo::USERIDumpMarkerText(marker), &again) &&
	                again.from[0] == marker.from[0] && again.tmp[3] == marker.tmp[3],
	        "a marker written that does not read back");
	return 0;
}
