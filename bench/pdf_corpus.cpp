/*
 * Builds a reproducible set of text-only datasheet PDFs on disk for a benchmark, with a list file
 * naming them. For each file, one seeded generator picks a product family, a part number and a
 * language; the page texts are made as lines of UTF-8, turned into PDF objects in Windows-1252 and
 * written below a maker and prefix folder. All random choices draw from that one generator in
 * sequence, so adding, dropping or moving a draw changes the content that follows. The counts
 * returned are gathered as the files are written.
 */
#include "pdf_corpus.h"

#include "support/pdf_writer.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>

namespace dsl::bench {

namespace {

using Rng = std::mt19937;

// The strings stay in UTF-8 here; they are converted only when a page is drawn.
struct Family
{
    // Serves twice: as the start of the part number and as the name of the subfolder below the
    // maker's folder.
    const char* prefix;
    const char* folder;
    const char* english;
    const char* german;
};

const Family kFamilies[] = {
    {"LM", "TI", "adjustable voltage regulator", "einstellbarer Spannungsregler"},
    {"TL", "TI", "low-noise JFET-input operational amplifier", "rauscharmer Operationsverstärker"},
    {"OPA", "TI", "rail-to-rail operational amplifier", "Rail-to-Rail-Operationsverstärker"},
    {"NE", "ST", "precision timer", "Präzisions-Zeitgeber"},
    {"74HC",
     "Nexperia",
     "8-bit shift register with output latches",
     "8-Bit-Schieberegister mit Ausgangslatch"},
    {"STM32F", "ST", "Arm Cortex-M3 microcontroller", "Arm-Cortex-M3-Mikrocontroller"},
    {"ATMEGA", "Microchip", "8-bit AVR microcontroller", "8-Bit-AVR-Mikrocontroller"},
    {"BC", "onsemi", "NPN general-purpose transistor", "NPN-Universaltransistor"},
    {"IRF", "Infineon", "N-channel power MOSFET", "N-Kanal-Leistungs-MOSFET"},
    {"MAX", "Analog", "RS-232 line driver and receiver", "RS-232-Leitungstreiber und -Empfänger"},
    {"AD", "Analog", "16-bit successive-approximation ADC", "16-Bit-SAR-A/D-Wandler"},
    {"TPS", "TI", "synchronous step-down converter", "synchroner Abwärtswandler"},
};

const char* const kPackages[] = {
    "SOIC-8", "TSSOP-20", "DIP-14", "SOT-23", "QFN-32", "TO-220", "LQFP-48", "MSOP-10"};
// The empty entry yields an order code that is the bare part number.
const char* const kSuffixes[] = {"", "T", "DR", "N", "CT", "A", "BQ1", "IDR"};
const char* const kPinNames[] = {
    "VCC", "GND", "IN+", "IN-", "OUT", "EN", "FB", "SW", "SDA", "SCL", "RESET", "NC"};

// Windows-1252, as WinAnsiEncoding: the PDF's own text and some of the file names.
std::string to1252(const std::string& utf8)
{
    // Handles ASCII and the two-byte UTF-8 sequences led by C2 or C3, which covers the umlauts,
    // the sharp s and the degree sign used here. Any other byte is copied unchanged, so text with
    // longer sequences would not be converted.
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // C3 leads U+00C0 to U+00FF, whose Windows-1252 byte is the second byte plus 40 hex: C3 9C
        // becomes DC. The bounds check keeps a lead byte at the very end from reading past the
        // string.
        if (c == 0xC3 && i + 1 < utf8.size()) {
            out += static_cast<char>(static_cast<unsigned char>(utf8[++i]) + 0x40);
        } else if (c == 0xC2 && i + 1 < utf8.size()) {
            // After C2 the second byte already is the Windows-1252 code: C2 B0 becomes B0.
            out += utf8[++i];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Parentheses delimit a PDF literal string and the backslash starts an escape in it, so each of
// them needs a backslash in front.
std::string escape(const std::string& text)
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

std::string pdfOf(const std::vector<std::vector<std::string>>& pages)
{
    // Object number n sits at index n - 1: 1 is the catalog, 2 the page tree, 3 the font. The page
    // tree stays empty until the page numbers are known, but must hold its place because the other
    // objects refer to it by number.
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"};
    std::string kids;
    for (const auto& lines : pages) {
        // Each page takes two objects, itself and then its content stream: the first page is 4
        // with content 5, the second 6 with content 7. The two pushes must stay in this order.
        const std::size_t pageObj = objects.size() + 1;
        kids += std::to_string(pageObj) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> "
            ">> /Contents "
            + std::to_string(pageObj + 1) + " 0 R >>");
        // Text starts at y = 800 and T* moves down 12 points a line. Nothing breaks pages: a 67th
        // line would sit at y = 8 and later ones below the sheet. The longest page made here has
        // 26 lines.
        std::string stream = "BT /F1 10 Tf 12 TL 50 800 Td\n";
        for (const std::string& line : lines) {
            stream += "(" + escape(to1252(line)) + ") Tj T*\n";
        }
        stream += "ET\n";
        // The length counts bytes after conversion and escaping, including the newline that ends
        // the stream.
        objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream
                          + "endstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";
    return dsl::test::assemblePdf(objects, "");
}

// Uniform in 0 to n - 1. n must be at least 1, since 0 would wrap around to the largest size_t.
std::size_t pick(Rng& rng, std::size_t n)
{
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

template <class T, std::size_t N>
const T& pickOf(Rng& rng, const T (&items)[N])
{
    return items[pick(rng, N)];
}

std::vector<std::vector<std::string>>
datasheet(Rng& rng, const Family& f, const std::string& part, bool german)
{
    const std::string package = pickOf(rng, kPackages);
    // 5 to 40 V; the ratings page then gives 2 V more, so 5 V here becomes 7 V there.
    const int vmax = 5 + static_cast<int>(pick(rng, 36));
    const bool automotive = pick(rng, 5) == 0;
    const bool railToRail = pick(rng, 3) == 0;
    std::vector<std::vector<std::string>> pages;

    std::vector<std::string> title{part + " - " + (german ? f.german : f.english),
                                   std::string(f.folder) + " Datenblatt",
                                   german ? "Merkmale" : "Features"};
    title.push_back(german ? "Versorgungsspannung 2,7 V bis " + std::to_string(vmax) + " V"
                           : "Supply voltage 2.7 V to " + std::to_string(vmax) + " V");
    // The literals are split because a hex escape takes every hex digit after it, and the C of the
    // unit would be read as one.
    title.push_back(german ? "Betriebstemperatur -40 \xC2\xB0"
                             "C bis 125 \xC2\xB0"
                             "C"
                           : "Operating temperature -40 \xC2\xB0"
                             "C to 125 \xC2\xB0"
                             "C");
    if (railToRail) {
        title.push_back(german ? "Rail-to-Rail-Ausgang" : "Rail-to-rail input and output");
    }
    if (automotive) {
        title.push_back(german ? "Qualifiziert nach AEC-Q100 Grade 1"
                               : "AEC-Q100 qualified for automotive applications");
    }
    title.push_back(german ? "Geh\xC3\xA4use: " + package : "Package: " + package);
    for (int i = 0; i < 12; ++i) {
        title.push_back(
            german ? "Typische Anwendungen: Netzteile, Sensoren, Messger\xC3\xA4te, Steuerungen"
                   : "Typical applications: power supplies, sensors, instruments, industrial control");
    }
    pages.push_back(title);

    std::vector<std::string> ratings{german ? "Absolute Grenzwerte" : "Absolute Maximum Ratings",
                                     german ? "Gr\xC3\xB6\xC3\x9F"
                                              "e Symbol Wert Einheit"
                                            : "Parameter Symbol Value Unit"};
    ratings.push_back((german ? "Versorgungsspannung VCC " : "Supply voltage VCC ") + std::to_string(vmax + 2)
                      + " V");
    ratings.push_back(german ? "Eingangsspannung VIN -0,3 bis VCC+0,3 V"
                             : "Input voltage VIN -0.3 to VCC+0.3 V");
    ratings.push_back(german ? "Sperrschichttemperatur TJ 150 \xC2\xB0"
                               "C"
                             : "Junction temperature TJ 150 \xC2\xB0"
                               "C");
    ratings.push_back(german ? "Lagertemperatur TSTG -65 bis 150 \xC2\xB0"
                               "C"
                             : "Storage temperature TSTG -65 to 150 \xC2\xB0"
                               "C");
    ratings.push_back("ESD HBM 2000 V, CDM 500 V");
    pages.push_back(ratings);

    std::vector<std::string> pins{(german ? "Anschlussbelegung " : "Pin Configuration ") + package,
                                  german ? "Pin Name Funktion" : "Pin Name Function"};
    // 8 to 20 pins; names are drawn independently, so they can repeat within a table.
    const std::size_t pinCount = 8 + pick(rng, 13);
    for (std::size_t p = 1; p <= pinCount; ++p) {
        pins.push_back(std::to_string(p) + " " + pickOf(rng, kPinNames)
                       + (german ? " Anschluss " : " terminal ") + std::to_string(p));
    }
    pages.push_back(pins);

    std::vector<std::string> order{german ? "Bestellinformationen" : "Ordering Information",
                                   german ? "Bestellnummer Geh\xC3\xA4use Verpackung Menge"
                                          : "Order code Package Packing Quantity"};
    // Suffix and package are drawn anew for each line, so the package can differ from the title
    // page's. Quantities run from 250 to 2500 in steps of 250.
    for (int k = 0; k < 4; ++k) {
        order.push_back(part + pickOf(rng, kSuffixes) + " " + pickOf(rng, kPackages)
                        + (german ? " Rolle " : " Tape and reel ")
                        + std::to_string(250 * (1 + pick(rng, 10))));
    }
    pages.push_back(order);

    // About half the datasheets get this fifth page; the others have four.
    if (pick(rng, 2) == 0) {
        std::vector<std::string> elec{german ? "Elektrische Eigenschaften" : "Electrical Characteristics"};
        for (int k = 0; k < 25; ++k) {
            elec.push_back((german ? "Ruhestrom IQ " : "Quiescent current IQ ")
                           + std::to_string(10 + pick(rng, 900)) + " uA, "
                           + (german ? "Offsetspannung " : "offset voltage ") + std::to_string(pick(rng, 50))
                           + " mV");
        }
        pages.push_back(elec);
    }
    return pages;
}

void mkdirs(const std::string& path)
{
    // Makes a folder for what precedes each slash, parents first; the part after the last slash is
    // the file name and is left alone. Starting at 1 skips the root slash. Results are ignored
    // because most folders exist already; a folder that could not be made shows when the file is
    // opened.
    for (std::size_t pos = 1; pos < path.size(); ++pos) {
        if (path[pos] == '/') {
            ::mkdir(path.substr(0, pos).c_str(), 0755);
        }
    }
}

}  // namespace

PdfCorpusStats writePdfCorpus(const std::string& root, std::size_t count, std::uint32_t seed)
{
    Rng rng(seed);
    PdfCorpusStats stats;
    std::string list;
    for (std::size_t i = 0; i < count; ++i) {
        const Family& f = pickOf(rng, kFamilies);
        const std::string part = std::string(f.prefix) + std::to_string(100 + pick(rng, 9900));
        const bool german = pick(rng, 4) == 0;
        const auto pages = datasheet(rng, f, part, german);
        // One name in ten is German and written on Windows: Windows-1252 bytes in the path.
        std::string name = part + "_" + std::to_string(i);
        // Drawn independently of the datasheet's language, so an English one can get this name
        // too. The running index in the name keeps files apart when a part number comes up twice.
        if (pick(rng, 10) == 0) {
            name += to1252(" \xC3\x9C"
                           "bersicht");
        }
        const std::string path = root + f.folder + "/" + std::string(f.prefix) + "/" + name + ".pdf";
        mkdirs(path);
        const std::string pdf = pdfOf(pages);
        std::ofstream out(path, std::ios::binary);
        out << pdf;
        if (!out) {
            throw std::runtime_error("cannot write " + path);
        }
        // The same bytes as in the file's path, Windows-1252 included, so the entry matches the
        // name on disk.
        list += path + "\r\n";
        ++stats.files;
        stats.pages += pages.size();
        stats.bytes += pdf.size();
    }
    // Written after the loop, so a failed PDF ends the run before the list is written. The
    // temporary stream closes the file at the end of this statement.
    std::ofstream(root + "filelist.txt", std::ios::binary) << list;
    return stats;
}

}  // namespace dsl::bench
