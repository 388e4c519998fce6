#pragma once

// The text of a PDF, page by page, read with poppler. Runs only inside the extraction worker
// (datenblatt-extract), so that a PDF that crashes or hangs the library takes nothing else down.

#include "fulltext/extract_protocol.h"

#include <string>
#include <string_view>

namespace dsl {

// Reads the file at `path`. Never throws for the file's content: a file that is not a PDF, is
// encrypted or broken gives that state. Throws Error only when the file cannot be read at all.
PdfText readPdfText(const std::string& path);

// True when `head` (the first bytes of a file) holds "%PDF-" within its first 1024 bytes, where
// PDF readers look for it.
bool hasPdfHeader(std::string_view head);

}  // namespace dsl
