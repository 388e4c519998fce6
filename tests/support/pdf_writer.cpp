/*
 * Builds small PDF files in memory as byte strings, along with two inputs that are not complete
 * PDFs. Page texts become content streams, these become a list of object bodies, and the assembler
 * numbers the bodies and adds the header, cross-reference table and trailer. An object's number is
 * its list index plus one, so references written into the bodies hold only while the order stays
 * fixed.
 */
#include "support/pdf_writer.h"

#include <cstdio>

namespace dsl::test {

namespace {

// Parentheses delimit a PDF string and the backslash escapes, so each gets a backslash: "a(b"
// becomes "a\(b". Other bytes pass unchanged and are read in the font's WinAnsiEncoding, not as
// UTF-8.
std::string escapePdfString(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

std::string contentStream(const std::string& page)
{
    std::string s = "BT /F1 12 Tf 14 TL 72 720 Td\n";
    std::size_t start = 0;
    // With <=, an empty page still yields one empty line, and "a\n" yields "a" and then an empty
    // one.
    while (start <= page.size()) {
        std::size_t nl = page.find('\n', start);
        if (nl == std::string::npos) {
            nl = page.size();
        }
        s += "(" + escapePdfString(page.substr(start, nl - start)) + ") Tj T*\n";
        start = nl + 1;
    }
    s += "ET\n";
    return s;
}

std::vector<std::string> pageObjects(const std::vector<std::string>& pages)
{
    // 1 catalog, 2 page tree, 3 font, then a page and its content per page.
    std::vector<std::string> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                                     "",
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                     "/Encoding /WinAnsiEncoding >>"};
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The first page is object 4 with its content in 5, the second 6 and 7.
        const std::size_t pageObj = objects.size() + 1;
        kids += std::to_string(pageObj) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
            ">> /Contents "
            + std::to_string(pageObj + 1) + " 0 R >>");
        const std::string stream = contentStream(pages[i]);
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream
                          + "endstream");
    }
    // Slot 1 was held empty because the page numbers are known only after the loop.
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return objects;
}

}  // namespace

// The catalog must come first, since the trailer names object 1 as the root.
std::string assemblePdf(const std::vector<std::string>& objects, const std::string& trailerExtra)
{
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Offsets count bytes from the start of the file; the header takes 15, so object 1 gives
        // "0000000015".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The extra entry is object 0, the head of the free list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t off : offsets) {
        char line[24];
        // Each entry must be exactly 20 bytes, including the blank before the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra
           + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string textPdf(const std::vector<std::string>& pages)
{
    return assemblePdf(pageObjects(pages), "");
}

std::string encryptedPdf()
{
    std::vector<std::string> objects = pageObjects({"secret text"});
    // Taken before the push, so it is the number the dictionary receives: 6 after one page.
    const std::size_t encryptObj = objects.size() + 1;
    // O and U of no particular password: the empty user password does not match U.
    const std::string key32(64, 'A');
    objects.push_back("<< /Filter /Standard /V 1 /R 2 /O <" + key32 + "> /U <" + key32 + "> /P -44 >>");
    return assemblePdf(
        objects,
        " /Encrypt " + std::to_string(encryptObj)
            + " 0 R /ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]");
}

// Ends inside object 1, with no cross-reference table or trailer.
std::string brokenPdf()
{
    return "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R\nthis is where the download stopped";
}

std::string htmlAsPdf()
{
    return "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>\n"
           "<body><h1>Not Found</h1><p>The datasheet LM317 was moved.</p></body></html>\n";
}

}  // namespace dsl::test
