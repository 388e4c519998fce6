#pragma once

// Small PDF files written by hand for the tests: one text line per "\n"-separated line of each
// page, in Helvetica with WinAnsiEncoding (so page texts are Windows-1252 bytes).

#include <string>
#include <vector>

namespace dsl::test {

// Objects 1..n in order, an xref table with their offsets and a trailer (object 1 the root) with
// `trailerExtra` added to its dictionary: the frame of every PDF written here and in the benchmarks.
std::string assemblePdf(const std::vector<std::string>& objects, const std::string& trailerExtra);

// A well-formed PDF with one page per element of `pages`.
std::string textPdf(const std::vector<std::string>& pages);

// A PDF with the standard security handler whose user password is not empty: readers cannot
// open it without one.
std::string encryptedPdf();

// Starts like a PDF and holds nothing a reader can use.
std::string brokenPdf();

// A download error saved under a .pdf name.
std::string htmlAsPdf();

}  // namespace dsl::test
