/*
 * Display text is first rewritten as UTF-8 by a rule of the core, then built with its explicit
 * length, so a zero byte inside does not cut it. Paths go through QFile's encoding instead, since
 * they must name a file.
 */
#include "ui/common/qt_text.h"

#include "platform/text.h"
#include "search/top_lines.h"

#include <QFile>

namespace dsl::ui {

QString toQt(std::string_view bytes)
{
    const std::string utf8 = textToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QString lineToQt(std::string_view line)
{
    const std::string utf8 = lineTextToUtf8(line);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string fromQt(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString messageToQt(std::string_view bytes)
{
    const std::string utf8 = mixedTextToUtf8(bytes);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QUrl localFileUrl(std::string_view path)
{
    if (isValidUtf8(path)) {
        return QUrl::fromLocalFile(pathToQt(path));
    }
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

QString pathToQt(std::string_view path)
{
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string pathFromQt(const QString& path)
{
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace dsl::ui
