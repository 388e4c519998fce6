/*
 * Stores an entry's INI path as a shared string and builds the datasheet path from it on demand,
 * so a later setInifile() also moves what PDF() gives.
 */
#include "index/db_eintrag.h"

#include "platform/text.h"

namespace dsl {

const std::string& TdbEintrag::Inifile() const
{
    static const std::string none;
    return m_inifile != nullptr ? *m_inifile : none;
}

std::string TdbEintrag::PDF() const
{
    // The flag, not an empty name, marks an entry without a datasheet.
    if (!m_hasPdf) {
        return {};
    }
    const std::string_view folder = folderPart(Inifile());
    std::string out;
    out.reserve(folder.size() + m_pdfName.size());
    out.append(folder).append(m_pdfName);
    return out;
}

void TdbEintrag::setInifile(std::shared_ptr<const std::string> path)
{
    m_inifile = std::move(path);
}

void TdbEintrag::setInifile(std::string path)
{
    m_inifile = std::make_shared<const std::string>(std::move(path));
}

void TdbEintrag::setPdfName(std::string name)
{
    m_pdfName = std::move(name);
    m_hasPdf = true;
}

}  // namespace dsl
