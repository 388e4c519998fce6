#include "platform/ini_memory.h"

#include "platform/error.h"

// Placeholder so the tree builds while the service is written.
namespace dsl {
IniMemory::IniMemory(std::string_view, const Collator* names)
    : m_names(names)
{}

IniMemory IniMemory::load(const std::string&, const Collator* names)
{
    return IniMemory(std::string_view(), names);
}

std::vector<std::string> IniMemory::sectionNames() const
{
    return {};
}

std::string IniMemory::readString(std::string_view, std::string_view, const std::string& def) const
{
    return def;
}
}  // namespace dsl
