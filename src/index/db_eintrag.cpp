#include "index/db_eintrag.h"

#include "platform/text.h"

namespace dsl {

void TdbEintrag::setBauteil(std::string value)
{
    BauteilLower = toLowerAscii(value);
    Bauteil = std::move(value);
}

void TdbEintrag::setDescr(std::string value)
{
    DescrLower = toLowerAscii(value);
    Descr = std::move(value);
}

}  // namespace dsl
