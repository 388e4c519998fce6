#pragma once

#include <memory>
#include <string>

namespace dsl {

// One component entry, read from a section of a component INI file.
//
// Two hundred thousand of them are held for the whole run, so the record keeps what it cannot
// derive: the entries of one INI file share its path, and the datasheet is kept as the INI's
// value, PDF() joining it to the INI's folder when asked.
class TdbEintrag
{
public:
    // Designation: the INI section name that holds the entry.
    const std::string& Bauteil() const { return m_bauteil; }

    const std::string& Descr() const { return m_descr; }

    const std::string& URL() const { return m_url; }

    // Picture file name relative to the INI's folder; may be empty.
    const std::string& Pinout() const { return m_pinout; }

    const std::string& Inifile() const;

    // The INI's folder + the INI's datasheet name; empty when the entry names none.
    std::string PDF() const;

    void setBauteil(std::string value) { m_bauteil = std::move(value); }

    void setDescr(std::string value) { m_descr = std::move(value); }

    void setURL(std::string value) { m_url = std::move(value); }

    void setPinout(std::string value) { m_pinout = std::move(value); }

    // Entries of one file pass the same shared path.
    void setInifile(std::shared_ptr<const std::string> path);
    void setInifile(std::string path);

    // PDF() becomes the INI's folder + `name` (the folder alone for an empty name).
    void setPdfName(std::string name);

private:
    std::string m_bauteil;
    std::string m_descr;
    std::string m_url;
    std::string m_pinout;
    std::string m_pdfName;
    std::shared_ptr<const std::string> m_inifile;
    bool m_hasPdf = false;
};

}  // namespace dsl
