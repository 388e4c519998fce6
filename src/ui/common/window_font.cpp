#include "ui/common/window_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

namespace dsl::ui {

namespace {

// 8 points at 96 pixels per inch, the size the windows were designed for.
constexpr int kWindowFontPixels = 11;

// True when `family` can be used, registering it from Debian's fonts-wine package if needed:
// that package puts its fonts where fontconfig does not look.
bool familyAvailable(const QString& family, const QString& wineFile)
{
    static QHash<QString, bool> known;
    if (const auto it = known.constFind(family); it != known.constEnd()) {
        return *it;
    }
    bool available = QFontDatabase::hasFamily(family);
    const QStringList candidates = {QStringLiteral("/usr/share/wine/fonts/") + wineFile,
                                    QStringLiteral("/usr/share/fonts/truetype/wine/") + wineFile};
    for (const QString& file : candidates) {
        if (available) {
            break;
        }
        available = QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0
                    && QFontDatabase::hasFamily(family);
    }
    known.insert(family, available);
    return available;
}

QFont designFont(const QString& family, const QString& wineFile)
{
    QFont font = familyAvailable(family, wineFile) ? QFont(family)
                                                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kWindowFontPixels);
    return font;
}

}  // namespace

QFont windowFont()
{
    return designFont(QStringLiteral("Tahoma"), QStringLiteral("tahoma.ttf"));
}

QFont dialogFont()
{
    return designFont(QStringLiteral("MS Sans Serif"), QStringLiteral("ms_sans_serif.ttf"));
}

}  // namespace dsl::ui
