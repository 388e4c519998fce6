/*
 * Builds a made-up component library in memory and writes it to disk for the benchmarks.
 * generateCorpus turns a CorpusOptions into a sorted path list plus the text of the INI files,
 * drawing from one Rng that it hands down to its helpers. Two writers then take the same Corpus:
 * writeStartupLibrary puts down filelist.txt and only the INI files, writeTree puts down a file
 * for every path. Both glue `root` straight onto relative paths, so `root` has to exist and end
 * with "/", as the path made by TempFolder does. Failures while creating or writing files and
 * folders are thrown as std::runtime_error.
 */
#include "corpus.h"

#include "platform/text.h"

#include <cstdlib>

// The generator builds a library the way a collector's tree grows: maker folders, category
// folders inside them, a series folder per component family holding one component INI file,
// the datasheets and pinout pictures its sections name, and a crowd of other files (more
// datasheets, application notes, photos, backups ending in "~", hidden files).
//
// Determinism: one std::mt19937 with the fixed seed, and only its raw output (reduced with %),
// never the standard distributions, whose results differ between standard libraries.
//
// Sizes: every count of CorpusOptions is met exactly when the paths leave room for the files
// the entries name; otherwise the entries' files are listed until the paths run out.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dsl::bench {

namespace {

struct Maker
{
    const char* folder;
    std::vector<const char*> prefixes;  // the maker's part-number prefixes
};

// The list is built on the first call and lives until the program ends, so the Maker pointers kept
// in Folder stay valid. pick() reduces a raw number by the list's size, so adding, removing or
// moving an entry changes the generated library even with the same seed.
const std::vector<Maker>& makers()
{
    static const std::vector<Maker> list = {
        {"Texas Instruments", {"LM", "SN74HC", "SN74LS", "TL", "UA", "TPS", "OPA", "INA", "CD40"}},
        {"STMicroelectronics", {"STM32F", "L78", "LM", "TDA", "ULN", "VN", "STP"}},
        {"NXP", {"74HC", "74HCT", "PCF", "BC", "BAT", "LPC", "TJA", "HEF40"}},
        {"ON Semiconductor", {"MC", "NCP", "BC", "2N", "MJE", "1N", "MBR"}},
        {"Microchip", {"PIC16F", "PIC18F", "ATMEGA", "ATTINY", "MCP", "24LC", "25LC"}},
        {"Infineon", {"IRF", "IRLZ", "BSS", "BTS", "TLE", "XMC"}},
        {"Analog Devices", {"AD", "ADUM", "LT", "LTC", "OP", "ADP"}},
        {"Vishay", {"1N", "BYV", "TSOP", "SFH", "IRF", "BZX"}},
        {"Maxim Integrated", {"MAX", "DS", "DS18B"}},
        {"Würth Elektronik", {"WE-", "744"}},
        {"Toshiba", {"TLP", "TC74", "2SC", "2SA", "TB"}},
        {"Rohm", {"BA", "BD", "BU", "RB"}},
        {"Diodes Inc", {"AP", "BAT", "DMN", "ZXM", "74LVC"}},
        {"Renesas", {"R5F", "UPD", "HD74", "ISL"}},
        {"Fairchild", {"FQP", "KA", "MOC", "1N", "BC", "74F"}},
        {"Nexperia", {"74LVC", "74AHC", "PMV", "BAS", "PESD"}},
        {"Sharp", {"PC", "GP2Y", "LQ"}},
        {"Bourns", {"SMAJ", "CDSOT", "PEC"}},
        {"Älterer Bestand", {"TBA", "TCA", "SAB", "SAA", "U", "A"}},
        {"Sonstige Hersteller", {"HT", "CH", "XL", "AMS", "ESP", "WS"}},
    };
    return list;
}

struct Category
{
    const char* folder;
    std::vector<const char*> descriptions;
};

// German and English category folders and the descriptions their components carry.
const std::vector<Category>& categories()
{
    // Non-ASCII letters in the descriptions stay within U+00C0..U+00FF, because maybeLatin1
    // converts just the two-byte sequences that begin with 0xC3. A character outside that range
    // would keep its UTF-8 bytes in a text that is otherwise one byte per letter.
    static const std::vector<Category> list = {
        {"Spannungsregler",
         {"Einstellbarer Spannungsregler 1,5 A",
          "Positiver Festspannungsregler 5 V",
          "Low-Drop-Spannungsregler, geringer Ruhestrom",
          "Negativer Spannungsregler -12 V",
          "Schaltregler Abwärtswandler 3 A"}},
        {"Voltage Regulators",
         {"Adjustable positive voltage regulator",
          "Low dropout regulator 800 mA",
          "Step-down switching regulator, 52 kHz",
          "Fixed 3.3 V LDO with enable"}},
        {"Operationsverstärker",
         {"Zweifach-Operationsverstärker, rauscharm",
          "Vierfach-Operationsverstärker für Einfachversorgung",
          "Präzisions-Operationsverstärker mit geringer Offsetspannung",
          "Instrumentenverstärker, Verstärkung über einen Widerstand"}},
        {"Op Amps",
         {"Dual low-noise JFET-input operational amplifier",
          "Rail-to-rail quad op amp",
          "High-speed video amplifier"}},
        {"Logik",
         {"8-Bit-Schieberegister mit Ausgangsspeicher",
          "Vierfach-NAND-Gatter mit 2 Eingängen",
          "Sechsfach-Inverter",
          "3-zu-8-Decoder/Demultiplexer",
          "Achtfach-Bustreiber, Tristate"}},
        {"Logic ICs",
         {"8-bit serial-in, parallel-out shift register",
          "Hex Schmitt-trigger inverter",
          "Octal D-type flip-flop",
          "Quad 2-input AND gate"}},
        {"Mikrocontroller",
         {"ARM-Cortex-M3-Mikrocontroller, 64 KB Flash",
          "8-Bit-AVR-Mikrocontroller mit 32 KB Flash",
          "Mikrocontroller mit USB-Schnittstelle",
          "Flash-Mikrocontroller, 18 Anschlüsse"}},
        {"Microcontrollers",
         {"32-bit MCU with FPU, 512 KB flash", "Low-power 8-bit microcontroller", "Wi-Fi and Bluetooth SoC"}},
        {"Transistoren",
         {"NPN-Kleinsignaltransistor",
          "PNP-Kleinsignaltransistor",
          "N-Kanal-MOSFET, Logikpegel",
          "Leistungstransistor NPN, TO-220",
          "Darlington-Transistorarray"}},
        {"Dioden",
         {"Schottky-Diode 1 A",
          "Gleichrichterdiode 1000 V",
          "Z-Diode 5,1 V",
          "Schnelle Schaltdiode",
          "Überspannungsschutzdiode (TVS)"}},
        {"Optoelektronik",
         {"Optokoppler mit Transistorausgang",
          "IR-Empfänger für Fernbedienungen",
          "Lichtschranke, Gabelbauform",
          "Größere 7-Segment-Anzeige, gemeinsame Anode"}},
        {"Sensoren",
         {"Temperatursensor mit 1-Wire-Schnittstelle",
          "Luftdruck- und Feuchtesensor",
          "Hall-Sensor, unipolar",
          "Staubsensor, optisch",
          "Digital temperature sensor, I2C"}},
        {"Speicher",
         {"Serieller EEPROM 2 Kbit, I2C",
          "SPI-Flash 32 Mbit",
          "Statischer RAM 32 K x 8",
          "Serial EEPROM, 256 Kbit"}},
        {"Schnittstellen",
         {"RS-232-Pegelwandler",
          "RS-485-Transceiver, Halbduplex",
          "CAN-Transceiver",
          "I2C-Portexpander 8 Bit",
          "USB-zu-Seriell-Wandler"}},
        {"Leistungshalbleiter",
         {"Motortreiber, H-Brücke 2 A",
          "Intelligenter High-Side-Schalter",
          "MOSFET-Treiber für Halbbrücken",
          "Triac 8 A, 600 V"}},
        {"Timer und Oszillatoren",
         {"Zeitgeber-IC (Timer)",
          "Zweifach-Zeitgeber",
          "Quarzoszillator 16 MHz",
          "Spannungsgesteuerter Oszillator"}},
        {"Audio",
         {"NF-Verstärker 1 W",
          "Stereo-Endstufe 2 x 25 W",
          "Audio-DAC, 24 Bit",
          "Class-D amplifier, filterless"}},
        {"Referenzen",
         {"Präzisions-Spannungsreferenz 2,5 V",
          "Einstellbare Shunt-Referenz",
          "Stromquelle, Temperatur-kompensiert"}},
        {"Passive Bauelemente",
         {"Speicherdrossel, geschirmt",
          "Ferrit für Störunterdrückung",
          "Vielschicht-Keramikkondensator",
          "Drehgeber mit Taster"}},
        {"Anzeigen und Displays",
         {"LCD-Modul 16 x 2 Zeichen", "OLED-Anzeige 128 x 64", "LED-Treiber, 8 Stellen"}},
    };
    return list;
}

// Package and grade suffixes behind the part number.
const std::vector<const char*> kSuffixes = {
    "",    "",      "",   "T",    "N",    "P",    "D",    "DR",   "DT",    "CT", "CP",   "A", "B", "C", "PW",
    "-PU", "-20PU", "MX", "-ADJ", "C8T6", "RBT6", "VGT6", "-I/P", "-E/SN", "AT", "LT1G", "G", "Z", "S", "/TR",
};

const std::vector<const char*> kFillerNames = {
    "Datenblatt",
    "datasheet",
    "Application Note",
    "Applikationsschrift",
    "Übersicht",
    "Errata",
    "Anschlussbelegung",
    "Gehäuse",
    "Schaltplan",
    "Layout",
    "Foto",
    "Bestückung",
    "Reference Manual",
    "Produktinfo",
    "Kurzübersicht",
    "Änderungen",
    "Preisliste",
    "notes",
};

// Repeated entries act as weights for pick(): ".pdf" stands here four times and ".PDF" once, so 5
// of 12 draws give a datasheet extension.
const std::vector<const char*> kFillerExtensions = {
    ".pdf",
    ".pdf",
    ".pdf",
    ".PDF",
    ".pdf",
    ".jpg",
    ".JPG",
    ".bmp",
    ".txt",
    ".zip",
    ".htm",
    ".doc",
};

// Each draw advances the one generator, so adding or dropping a single call changes every random
// choice made after it.
class Rng
{
public:
    explicit Rng(std::uint32_t seed)
        : m_gen(seed)
    {}

    // Gives 0..n-1. With n == 0 it returns 0 without drawing, which also avoids a division by
    // zero.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : m_gen() % n; }

    // True for `percent` of the 100 remainders 0..99, so 0 never holds and 100 always does. It
    // draws a number in either case.
    bool chance(unsigned percent) { return m_gen() % 100 < percent; }

    // The divisor is 2^32, one more than the largest output of the generator, so the result lies
    // in [0, 1) and never reaches 1.
    double unit() { return static_cast<double>(m_gen()) / 4294967296.0; }

    template <class T>
    const T& pick(const std::vector<T>& v)
    {
        // The vector must not be empty: below(0) gives 0, and v[0] would then read past the end.
        return v[below(v.size())];
    }

private:
    std::mt19937 m_gen;
};

// A part number: maker's prefix, a family number and a package suffix (LM317T, SN74HC595N,
// STM32F103C8T6, NE555P, BC547B, ...).
std::string partNumber(Rng& rng, const Maker& maker)
{
    static const std::vector<const char*> numbers = {
        "317",  "337", "358", "324", "393", "741",  "7805", "7812", "2596", "1117", "386",   "555",  "00",
        "04",   "08",  "14",  "32",  "74",  "125",  "138",  "164",  "165",  "245",  "373",   "574",  "595",
        "103",  "030", "401", "407", "411", "547",  "557",  "2222", "3904", "540",  "44",    "139",  "4148",
        "4007", "54",  "328", "85",  "628", "232",  "485",  "620",  "07",   "1086", "54331", "2551", "8574",
        "20",   "02",  "32",  "072", "431", "5532", "4051", "4093", "817",  "1838", "6N137", "8266",
    };
    std::string part = rng.pick(maker.prefixes);
    part += rng.pick(numbers);
    // One part in five gets another digit, so "317" may become "3175". This widens the range of
    // numbers beyond the table and makes repeats rarer.
    if (rng.chance(20)) {
        part += std::to_string(rng.below(10));
    }
    // A suffix may contain "/", as in "/TR". The part number keeps it for the INI section name;
    // file and folder names have to pass through fileSafe first.
    part += rng.pick(kSuffixes);
    return part;
}

// A few descriptions in Windows-1252 bytes, as old INI files written on Windows hold them.
std::string maybeLatin1(Rng& rng, std::string text)
{
    // About 2 texts in 100 are converted; the others stay UTF-8, so a single INI file can mix both
    // encodings.
    if (!rng.chance(2)) {
        return text;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Example: "ü" is C3 BC in UTF-8, and 0xC0 + (0xBC - 0x80) = 0xFC, its Windows-1252 byte.
        // The length check keeps a 0xC3 at the very end from reading a following byte.
        if (c == 0xC3 && i + 1 < text.size()) {
            // Two-byte UTF-8 of U+00C0..U+00FF maps to the single byte of the same code point.
            out += static_cast<char>(0xC0 + (static_cast<unsigned char>(text[i + 1]) - 0x80));
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Sorts paths as the walk lists them: component by component, each compared by bytes. With the
// separator replaced by a byte below every byte of the generated names, a plain byte sort gives
// exactly that order.
void sortInWalkOrder(std::vector<std::string>& paths)
{
    // Example: a plain sort puts "a b/x" before "a/x", since a space (0x20) is below "/" (0x2F).
    // With 0x01 as separator "a/x" comes first, as folder "a" sorts before folder "a b". The names
    // must not contain 0x01 themselves, because the way back turns every 0x01 into "/".
    for (std::string& p : paths) {
        std::replace(p.begin(), p.end(), '/', '\x01');
    }
    std::sort(paths.begin(), paths.end());
    for (std::string& p : paths) {
        std::replace(p.begin(), p.end(), '\x01', '/');
    }
}

// `maker` and `category` point into the static lists and are not owned. `names` covers only files
// meant for this folder, not those moved one level up.
struct Folder
{
    std::string path;  // relative, ending with "/"
    const Maker* maker;
    const Category* category;
    std::set<std::string> names;  // file names already taken in it
};

// A file or folder name made from a part number: "/" (as in "-I/P" or "/TR") becomes "_".
std::string fileSafe(std::string s)
{
    std::replace(s.begin(), s.end(), '/', '_');
    return s;
}

// Returns a file name not yet used in `folder` and reserves it there. A second "LM317T.pdf"
// becomes "LM317T (2).pdf", a third "LM317T (3).pdf". The comparison is by bytes, so "LM317T.PDF"
// counts as a different name.
std::string uniqueName(Folder& folder, const std::string& rawStem, const std::string& ext)
{
    const std::string stem = fileSafe(rawStem);
    std::string name = stem + ext;
    // insert() is both the test and the reservation: it fails for a taken name, and the loop ends
    // with the name that went in.
    for (int n = 2; !folder.names.insert(name).second; ++n) {
        name = stem + " (" + std::to_string(n) + ")" + ext;
    }
    return name;
}

// Section counts per INI file: a few to a hundred, most files small, summing to `entries`.
std::vector<std::size_t> sectionCounts(Rng& rng, std::size_t files, std::size_t entries)
{
    std::vector<std::size_t> counts(files, 0);
    // Leaves before the divisions by `files` below.
    if (files == 0) {
        return counts;
    }
    // At least the average rounded up, so files * cap >= entries and the filling loop below can
    // always finish. For 1 100 files and 20 000 entries the average rounds up to 19, and the cap
    // is 100.
    const std::size_t cap = std::max<std::size_t>(100, (entries + files - 1) / files);
    std::vector<double> weight(files);
    double sum = 0;
    for (double& w : weight) {
        // The fifth power pushes most weights towards the floor: a draw of 0.5 gives 0.02 +
        // 0.03125 = 0.05125, while one near 1 gives about 1.02. The floor keeps `sum` above zero.
        w = 0.02 + std::pow(rng.unit(), 5.0);  // skewed: many small files, a few large ones
        sum += w;
    }
    std::size_t total = 0;
    for (std::size_t i = 0; i < files; ++i) {
        // Each file gets its share of the entries by weight, but at least 1 and at most `cap`, so
        // the total can miss `entries` on either side.
        counts[i] = std::clamp<std::size_t>(
            static_cast<std::size_t>(std::llround(weight[i] / sum * static_cast<double>(entries))), 1, cap);
        total += counts[i];
    }
    // Rounding and clamping leave a small difference; spread it over random files.
    while (total < entries) {
        std::size_t& c = counts[rng.below(files)];
        if (c < cap) {
            ++c;
            ++total;
        }
    }
    // Counts may fall to 0 here, below the lower bound of the clamp. That lets the loop finish
    // when there are fewer entries than files; those files end up without sections.
    while (total > entries) {
        std::size_t& c = counts[rng.below(files)];
        if (c > 0) {
            --c;
            --total;
        }
    }
    return counts;
}

std::string iniKey(Rng& rng, const char* lower, const char* written)
{
    // Mostly as the entry dialog writes them, some in other cases from hand-edited files.
    if (rng.chance(85)) {
        return written;
    }
    // The remaining 15 % split evenly, so about 7.5 % of the keys are all upper case ("DESCR") and
    // as many all lower case ("descr").
    return rng.chance(50) ? toUpperAscii(lower) : std::string(lower);
}

}  // namespace

// Runs in fixed steps: folders, section counts, INI files with the files they name, filler files,
// sorting. relativePaths ends up with exactly options.paths different paths, the INI files among
// them. If there are more INI files than paths, only as many INI files are made as there are
// paths.
Corpus generateCorpus(const CorpusOptions& options)
{
    Rng rng(options.seed);
    Corpus corpus;

    // Folders: one series folder per INI file, or one per 90 files when there are no INI files.
    const std::size_t folderCount =
        std::max<std::size_t>(1, options.iniFiles > 0 ? options.iniFiles : options.paths / 90);
    std::vector<Folder> folders;
    folders.reserve(folderCount);
    std::unordered_set<std::string> folderPaths;
    for (std::size_t i = 0; i < folderCount; ++i) {
        const Maker& maker = rng.pick(makers());
        const Category& category = rng.pick(categories());
        std::string series = fileSafe(partNumber(rng, maker));
        // Half of the series folders end in " Serie", a quarter in " family", and a quarter have
        // no addition.
        series += rng.chance(50) ? " Serie" : rng.chance(50) ? " family" : "";
        std::string base =
            std::string(rng.chance(30) ? "Datenblätter/" : "") + maker.folder + "/" + category.folder + "/";
        std::string path = base + series + "/";
        // Two folders with the same path would each keep their own `names` and could hand out the
        // same file twice. A second "LM317 Serie/" therefore becomes "LM317 Serie 2/".
        for (int n = 2; !folderPaths.insert(path).second; ++n) {
            path = base + series + " " + std::to_string(n) + "/";
        }
        folders.push_back(Folder{path, &maker, &category, {}});
    }

    std::vector<std::string> paths;
    paths.reserve(options.paths);
    const std::vector<std::size_t> sections = sectionCounts(rng, options.iniFiles, options.entries);

    // INI files with their sections; the files they name are listed while room is left.
    std::size_t room = options.paths >= options.iniFiles ? options.paths - options.iniFiles : 0;
    // `room` leaves out one path for each INI file, so the files named by early sections cannot
    // use up the places of later INI files. With 100 000 paths and 1 100 INI files it starts at 98
    // 900. folders[f] exists for every f, since there is one folder per INI file.
    for (std::size_t f = 0; f < options.iniFiles && paths.size() < options.paths; ++f) {
        Folder& folder = folders[f];
        // Cuts the final "/" so that rfind finds the separator before the last component:
        // "NXP/Logik/BC547 Serie/" gives "BC547 Serie".
        const std::string seriesFolder = folder.path.substr(0, folder.path.size() - 1);
        const std::string series = seriesFolder.substr(seriesFolder.rfind('/') + 1);
        // 80 % of the files get the usual name, 14 % one made from the series, 6 % the upper-case
        // variant. The folder is still empty here, so uniqueName adds no number.
        const std::size_t style = rng.below(100);
        const std::string iniName = style < 80   ? uniqueName(folder, "datenblatt_k", ".ini")
                                    : style < 94 ? uniqueName(folder, toLowerAscii(series) + "_k", ".ini")
                                                 : uniqueName(folder, "Bauteile_K", ".INI");
        IniFile ini;
        ini.relativePath = folder.path + iniName;
        if (rng.chance(10)) {
            ini.content += "; Bauteile dieses Ordners\r\n";
        }
        for (std::size_t s = 0; s < sections[f]; ++s) {
            // Part numbers are not made unique, so one INI file can hold two sections of the same
            // name. Only the file names derived from them are kept apart.
            const std::string part = partNumber(rng, *folder.maker);
            ini.content += "[" + part + "]\r\n";
            if (rng.chance(93)) {
                ini.content += iniKey(rng, "descr", "Descr") + "="
                               + maybeLatin1(rng, rng.pick(folder.category->descriptions)) + "\r\n";
            }
            if (rng.chance(85)) {
                const std::string pdf = uniqueName(
                    folder, part + (rng.chance(30) ? " Datenblatt" : ""), rng.chance(90) ? ".pdf" : ".PDF");
                ini.content += iniKey(rng, "pdf", "PDF") + "=" + pdf + "\r\n";
                // The name is in the INI text by now, whether or not there is room. Without room
                // the entry names a file that is missing from the path list.
                if (room > 0) {
                    paths.push_back(folder.path + pdf);
                    --room;
                }
            } else if (rng.chance(30)) {
                // Of the 15 % of sections without a datasheet, 30 % carry an empty key (4.5 % of
                // all sections); the others have no PDF key.
                ini.content += "PDF=\r\n";
            }
            if (rng.chance(30)) {
                const std::string pic =
                    uniqueName(folder, toLowerAscii(part) + "_pinout", rng.chance(80) ? ".jpg" : ".bmp");
                ini.content += iniKey(rng, "pinout", "pinout") + "=" + pic + "\r\n";
                if (room > 0) {
                    paths.push_back(folder.path + pic);
                    --room;
                }
            }
            if (rng.chance(60)) {
                ini.content += "URL=https://datasheets.example.org/" + toLowerAscii(part) + ".pdf\r\n";
            }
            ini.content += "\r\n";
        }
        // Uses the place set aside for this INI file. The path is copied before the next line
        // moves `ini` away.
        paths.push_back(ini.relativePath);
        corpus.iniFiles.push_back(std::move(ini));
    }

    // The other files of the tree, in random folders, until the paths are all there.
    while (paths.size() < options.paths) {
        Folder& folder = folders[rng.below(folders.size())];
        std::string stem;
        std::string ext = rng.pick(kFillerExtensions);
        const std::size_t kind = rng.below(100);
        // Shares of the filler files: 45 % named after a part, 40 % a general title with a number,
        // 8 % backups, 3 % ".directory", 4 % "Thumbs.db".
        if (kind < 45) {
            stem = partNumber(rng, *folder.maker)
                   + (rng.chance(40) ? std::string(" ") + rng.pick(kFillerNames) : "");
        } else if (kind < 85) {
            stem = std::string(rng.pick(kFillerNames)) + " " + std::to_string(rng.below(1000));
        } else if (kind < 93) {
            // The real extension moves into the stem, so a repeated backup is numbered before the
            // "~": "Foto.jpg~", then "Foto.jpg (2)~".
            stem = std::string(rng.pick(kFillerNames)) + ext;  // a backup copy: name ends in "~"
            ext = "~";
        } else if (kind < 96) {
            stem = ".directory";
            ext = "";
        } else {
            stem = "Thumbs";
            ext = ".db";
        }
        const std::string name = uniqueName(folder, stem, ext);
        // Some overview files lie one level up, in the category folder.
        const std::string where =
            rng.chance(3) ? folder.path.substr(0, folder.path.rfind('/', folder.path.size() - 2) + 1)
                          : folder.path;
        // For the parent, the search starts at size - 2 to skip the final "/": in "A/B/C/" it
        // finds the slash at index 3, and the first 4 characters are "A/B/". The name was checked
        // against the series folder only, so two such files can meet in the category folder.
        paths.push_back(where + name);
    }

    // std::unique drops only neighbours, so the paths have to be sorted first.
    sortInWalkOrder(paths);
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    // A file one level up can clash with one placed there before; refill the few lost lines.
    for (std::size_t n = 0; paths.size() < options.paths; ++n) {
        // "Nachtrag" is not a stem used elsewhere in the generator, so these names cannot clash
        // with listed ones and the counter alone keeps them apart.
        paths.push_back(folders[0].path + "Nachtrag " + std::to_string(n) + ".pdf");
    }
    // The refilled paths were appended at the end, so the order has to be restored.
    sortInWalkOrder(paths);
    corpus.relativePaths = std::move(paths);
    return corpus;
}

namespace {

// Creates the file or empties an existing one. With empty content the loop does not run and an
// empty file remains, which is what writeTree relies on.
void writeAll(const std::string& path, std::string_view content)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path);
    }
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        // A signal interrupted the call before any byte was written, so the same rest is tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write of 0 bytes counts as a failure too, otherwise the loop could spin without
        // progress. The descriptor has no owning object, so it is closed before the throw.
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("cannot write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// Creates every folder on the way to `relativeFile`, remembering those made already.
void makeFolders(const std::string& root,
                 const std::string& relativeFile,
                 std::unordered_set<std::string>& made)
{
    // Goes from slash to slash, so parents exist before their children: "NXP/Logik/a.pdf" makes
    // "NXP", then "NXP/Logik". The part after the last slash is the file and is left alone.
    for (std::size_t slash = relativeFile.find('/'); slash != std::string::npos;
         slash = relativeFile.find('/', slash + 1)) {
        std::string folder = relativeFile.substr(0, slash);
        // `made` is shared across calls by the writers, so each folder costs one mkdir however
        // many files lie in it.
        if (made.insert(folder).second) {
            const std::string full = root + folder;
            // A folder that already exists on disk is fine; any other error ends the run.
            if (::mkdir(full.c_str(), 0755) != 0 && errno != EEXIST) {
                throw std::runtime_error("cannot create folder " + full);
            }
        }
    }
}

}  // namespace

// Files other than the INI files exist only as lines of filelist.txt. A library of a million paths
// thus needs only some thousands of files on disk.
void writeStartupLibrary(const std::string& root, const Corpus& corpus)
{
    std::string list;
    std::size_t bytes = 0;
    for (const std::string& p : corpus.relativePaths) {
        // The 2 is for "\r\n", so the sum is the exact size of the list and the string is
        // allocated once.
        bytes += root.size() + p.size() + 2;
    }
    list.reserve(bytes);
    for (const std::string& p : corpus.relativePaths) {
        list += root;
        list += p;
        list += "\r\n";
    }
    writeAll(root + "filelist.txt", list);
    std::unordered_set<std::string> made;
    for (const IniFile& ini : corpus.iniFiles) {
        // The folders must come first, since opening a file for writing does not create them.
        makeFolders(root, ini.relativePath, made);
        writeAll(root + ini.relativePath, ini.content);
    }
}

// The number of files equals the number of paths, and no filelist.txt is added. The walk benchmark
// compares its count with exactly that number.
void writeTree(const std::string& root, const Corpus& corpus)
{
    std::unordered_set<std::string> iniPaths;
    for (const IniFile& ini : corpus.iniFiles) {
        iniPaths.insert(ini.relativePath);
    }
    std::unordered_set<std::string> made;
    for (const std::string& p : corpus.relativePaths) {
        makeFolders(root, p, made);
        // INI files are skipped here because the loop below writes them with their content. Their
        // paths are in relativePaths, so their folders are made in this loop as well.
        if (iniPaths.count(p) == 0) {
            writeAll(root + p, {});
        }
    }
    for (const IniFile& ini : corpus.iniFiles) {
        writeAll(root + ini.relativePath, ini.content);
    }
}

bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    // Unset, empty and "0" mean off; any other text, even "no", means on.
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// Takes its own copy because it sorts. An even count gives the mean of the two middle values: 1,
// 3, 5, 9 gives 4. No values give 0.
double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

CorpusOptions startupLibraryOptions(std::size_t paths)
{
    CorpusOptions options;
    options.paths = paths;
    // Divides first, so the count grows in steps of 1 000 paths: 100 000 gives 1 100, 1 500 gives
    // 11. Below 1 000 paths there are no INI files, and the entries then go unused.
    options.iniFiles = paths / 1000 * 11;
    options.entries = paths / 5;
    return options;
}

TempFolder::TempFolder(const std::string& prefix)
{
    // An empty TMPDIR is treated like an unset one; otherwise the folder would land in the file
    // system's root.
    const char* base = std::getenv("TMPDIR");
    std::string tmpl =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + "-XXXXXX";
    // mkdtemp replaces the X characters in place and creates the folder, so `tmpl` holds the real
    // name afterwards and must be a writable buffer.
    if (::mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = tmpl + "/";
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    // The overload with an error code does not report failures by throwing, which matters in a
    // destructor. If removal fails, what is left stays on disk without a message.
    std::filesystem::remove_all(m_path, ec);
}

}  // namespace dsl::bench
