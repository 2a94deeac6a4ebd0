/* The SDK's modules read text files through the toolkit's line reader. */
#ifndef SDK_INTERNAL_LINE_READER_H
#define SDK_INTERNAL_LINE_READER_H

#include "toolkit/line_reader.h"

namespace qelo
{

using slib::LineReader;

} // namespace qelo

#endif
