// datenblatt-extract PDF: the extraction worker. Writes the PDF's text to standard output in the
// form extract_protocol.h describes and exits 0; any other end (a signal, another status) is a
// crash to the caller. Started by the full-text indexer, one process per file.

#include "fulltext/extract_protocol.h"
#include "fulltext/pdf_text.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "Aufruf: datenblatt-extract PDF-DATEI\n";
        return 2;
    }
    try {
        const dsl::PdfText text = dsl::readPdfText(argv[1]);
        const std::string out = dsl::encodeExtractOutput(text);
        if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
            return 4;
        }
        return 0;
    } catch (const std::bad_alloc&) {
        return 3;  // the memory limit: the caller records a crash
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
