#pragma once

#include <string>

namespace dsl {

// One component entry, read from a section of a component INI file.
class TdbEintrag
{
public:
    std::string Bauteil;  // designation; the INI section name that holds the entry
    std::string Descr;
    std::string BauteilLower;  // Bauteil with ASCII A-Z lowered; kept in step by setBauteil
    std::string DescrLower;    // Descr with ASCII A-Z lowered; kept in step by setDescr
    std::string URL;
    std::string PDF;     // INI folder + the INI's datasheet name; empty when the INI names none
    std::string Pinout;  // picture file name relative to the INI's folder; may be empty
    std::string Inifile;

    // The only ways the search-side lower-case copies are set: both fields in one step.
    void setBauteil(std::string value);
    void setDescr(std::string value);
};

}  // namespace dsl
