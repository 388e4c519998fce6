#pragma once

// What became of one PDF's text extraction. Stored in the index by its tag, so the tags never
// change; a new state gets a new tag.

#include <optional>
#include <string>
#include <string_view>

namespace dsl {

enum class ExtractState {
    Indexed,    // text of at least one page
    Empty,      // a PDF, or a file of 0 bytes, without any text (a scan without OCR)
    Encrypted,  // needs a password to be read
    NotPdf,     // no PDF header: an HTML page or a download error saved as .pdf
    Broken,     // has a PDF header, but the PDF library cannot open it
    Crashed,    // the worker process died (signal, memory limit, unexpected exit)
    TimedOut,   // the worker took longer than the time limit and was stopped
};

inline constexpr int kExtractStateCount = 7;

// "indexed", "empty", "encrypted", "notpdf", "broken", "crashed", "timeout".
std::string_view extractStateTag(ExtractState state);

// The state of a tag; std::nullopt for an unknown tag (an index of a newer program).
std::optional<ExtractState> extractStateFromTag(std::string_view tag);

// The German words the CLI prints: "indiziert", "ohne Text", "verschlüsselt", "kein PDF",
// "beschädigt", "Absturz", "Zeitüberschreitung".
std::string_view extractStateReason(ExtractState state);

}  // namespace dsl
