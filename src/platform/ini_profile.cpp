#include "platform/ini_profile.h"

#include "platform/error.h"

// Placeholder so the tree builds while the service is written.
namespace dsl {
IniProfile::IniProfile(std::string path, const Collator* names)
    : m_path(std::move(path))
    , m_names(names)
{}

std::string IniProfile::readString(const std::string&, const std::string&, const std::string& def) const
{
    return def;
}

std::int32_t IniProfile::readInteger(const std::string&, const std::string&, std::int32_t def) const
{
    return def;
}

bool IniProfile::sectionHasKeys(const std::string&) const
{
    return false;
}

void IniProfile::writeString(const std::string&, const std::string&, const std::string&)
{
    throw Error(msgCannotWrite(m_path));
}

void IniProfile::writeInteger(const std::string&, const std::string&, std::int32_t)
{
    throw Error(msgCannotWrite(m_path));
}

void IniProfile::writeStrings(const std::string&, const std::vector<std::pair<std::string, std::string>>&)
{
    throw Error(msgCannotWrite(m_path));
}

bool parseProfileInteger(const std::string&, std::int32_t&)
{
    return false;
}
}  // namespace dsl
