/* libFuzzer target: the list image unpacker against made-up records. */
#include "list_image_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	qelo::fuzz::CheckListImage(data, size);
	return 0;
}
