/* A setting as the update found it before its first change. */
#include "updt/keep.h"

#include <string>

#include "keep_internal.h"
#include "slib/file.h"
#include "toolkit/line_reader.h"
#include "toolkit/raii.h"
#include "toolkit/single_file.h"

using namespace updt::keep;

int UPDTKeptKeyValue(const char *szPath, const char *szKey, char *szValue, int cbValue) noexcept
{
	if (!szPath || !RecordOfThisUpdate())
		return 0;
	slib::StdioFile index{slib::SLIBIFopenRegular(KeptIndex().c_str())};
	if (!index)
		return -1;
	slib::LineReader lines(index.get());
	size_t n = 0;
	for (std::string_view line; lines.Next(&line); n++) {
		Entry entry;
		if (ParseIndexLine(std::string(line), &entry) && entry.path == szPath)
			return entry.existed ? SLIBFileGetKeyValue(ContentPath(n).c_str(), szKey,
			                                           szValue, cbValue, 0)
			                     : 0;
	}
	return lines.Failed() ? -1 : 0;
}
