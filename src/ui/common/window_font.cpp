#include "ui/common/window_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace dsl::ui {

namespace {

// 8 points at 96 pixels per inch, the size the window was designed for.
constexpr int kWindowFontPixels = 11;

bool tahomaAvailable()
{
    static const bool available = [] {
        const QString family = QStringLiteral("Tahoma");
        if (QFontDatabase::hasFamily(family)) {
            return true;
        }
        // Where Debian's fonts-wine package puts it; fontconfig does not look there.
        const QStringList candidates = {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                                        QStringLiteral("/usr/share/fonts/truetype/wine/tahoma.ttf")};
        for (const QString& file : candidates) {
            if (QFile::exists(file) && QFontDatabase::addApplicationFont(file) >= 0
                && QFontDatabase::hasFamily(family)) {
                return true;
            }
        }
        return false;
    }();
    return available;
}

}  // namespace

QFont windowFont()
{
    QFont font = tahomaAvailable() ? QFont(QStringLiteral("Tahoma"))
                                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(kWindowFontPixels);
    return font;
}

}  // namespace dsl::ui
