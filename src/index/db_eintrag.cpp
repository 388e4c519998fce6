#include "index/db_eintrag.h"

#include "platform/text.h"

namespace dsl {

namespace {

const std::shared_ptr<const std::string>& noInifile()
{
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

}  // namespace

TdbEintrag::TdbEintrag()
    : m_inifile(noInifile())
{}

std::string TdbEintrag::PDF() const
{
    if (!m_hasPdf) {
        return {};
    }
    const std::string_view folder = folderPart(*m_inifile);
    std::string out;
    out.reserve(folder.size() + m_pdfName.size());
    out.append(folder).append(m_pdfName);
    return out;
}

void TdbEintrag::setInifile(std::shared_ptr<const std::string> path)
{
    if (path == nullptr) {
        m_inifile = noInifile();
        return;
    }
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
