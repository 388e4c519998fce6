#include "fulltext/pdf_text.h"

#include "platform/error.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <memory>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

namespace dsl {

namespace {

// PDF readers accept the header anywhere in the first kilobyte (some writers put junk first).
constexpr std::size_t kHeaderWindow = 1024;

// Poppler reports every damaged object on stderr; the state says all the index needs.
void quietPoppler(const std::string& /*message*/, void* /*closure*/)
{}

std::string pageText(const poppler::page& page)
{
    // Reading order, as text tools show it; the physical layout pads table columns with blanks.
    const poppler::byte_array bytes =
        page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    std::string text(bytes.begin(), bytes.end());
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && c != '\n' && c != '\t') {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

bool hasPdfHeader(std::string_view head)
{
    return head.substr(0, kHeaderWindow).find("%PDF-") != std::string_view::npos;
}

PdfText readPdfText(const std::string& path)
{
    PdfText result;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error(msgCannotOpen(path));
    }
    std::string head(kHeaderWindow, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.empty()) {
        result.state = ExtractState::Empty;
        return result;
    }
    if (!hasPdfHeader(head)) {
        result.state = ExtractState::NotPdf;
        return result;
    }
    in.close();

    poppler::set_debug_error_function(quietPoppler, nullptr);
    const std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) {
        result.state = ExtractState::Broken;
        return result;
    }
    if (doc->is_locked()) {
        result.state = ExtractState::Encrypted;
        return result;
    }
    const int count = doc->pages();
    bool anyText = false;
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<poppler::page> page(doc->create_page(i));
        std::string text = page ? pageText(*page) : std::string();
        anyText = anyText || !trimView(text).empty();
        result.pages.push_back(std::move(text));
    }
    result.state = anyText ? ExtractState::Indexed : ExtractState::Empty;
    return result;
}

}  // namespace dsl
