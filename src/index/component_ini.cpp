#include "index/component_ini.h"

#include "index/library_index.h"
#include "platform/error.h"
#include "platform/ini_memory.h"
#include "platform/text.h"

#include <limits>
#include <memory>

namespace dsl {

namespace {

// The file-name ending that kPathPattern ("_k\.ini$", case ignored) stands for.
constexpr std::string_view kIniEnding = "_k.ini";

void countOne(std::int32_t& counter)
{
    if (counter == std::numeric_limits<std::int32_t>::max()) {
        throw Error("Integerüberlauf");
    }
    ++counter;
}

}  // namespace

bool isComponentIniPath(std::string_view path)
{
    // Most paths end in another letter; one test of the last byte rejects them.
    if (path.size() < kIniEnding.size() || toLowerAscii(path.back()) != 'i') {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - kIniEnding.size());
    for (std::size_t i = 0; i < kIniEnding.size(); ++i) {
        if (toLowerAscii(tail[i]) != kIniEnding[i]) {
            return false;
        }
    }
    return true;
}

void LoadIniFile(LibraryIndex& index, std::string path)
{
    const IniMemory ini = IniMemory::load(path, index.collator);
    const auto inifile = std::make_shared<const std::string>(std::move(path));
    for (std::size_t i = 0; i < ini.sectionCount(); ++i) {
        // Every lookup goes through the section's own name, so a repeated name reads the values
        // of its first section.
        const std::size_t from = ini.firstSectionLike(i);
        auto entry = std::make_unique<TdbEintrag>();
        entry->setBauteil(ini.sectionName(i));
        entry->setDescr(
            std::string(ini.value(from, component_ini::kDescr).value_or(component_ini::kNoDescr)));
        entry->setPinout(std::string(ini.value(from, component_ini::kPinout).value_or(std::string_view())));
        if (!entry->Pinout().empty()) {
            countOne(index.PinoutCount);
        }
        entry->setURL(std::string(ini.value(from, component_ini::kUrl).value_or(std::string_view())));
        entry->setInifile(inifile);
        const std::string_view pdf = ini.value(from, component_ini::kPdf).value_or(std::string_view());
        if (!pdf.empty()) {
            entry->setPdfName(std::string(pdf));
            countOne(index.PdfCount);
        }
        index.Entries.push_back(std::move(entry));
    }
}

}  // namespace dsl
