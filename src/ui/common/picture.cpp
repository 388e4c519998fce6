/*
 * Turns a picture file into a QImage in three steps: read all bytes, derive the format from the
 * name, decode from memory. Each step can end the load early, and the caller's image is replaced
 * only after the last one succeeds.
 */
#include "ui/common/picture.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <optional>

namespace dsl::ui {

PictureLoad loadPicture(const std::string& path, QImage& out)
{
    // Read through the core's file layer: a name written on Windows (not UTF-8) cannot pass
    // through QString and would never open with QFile.
    std::optional<std::string> bytes;
    try {
        bytes = tryReadWholeFile(path);
    } catch (const Error&) {
        return PictureLoad::OpenError;
    }
    if (!bytes) {
        return PictureLoad::OpenError;
    }
    const std::string_view name = fileNamePart(path);
    const std::size_t dot = name.rfind('.');
    // "plan.v2.JPG" gives "jpg", which becomes "jpeg" below. A name without a dot, or ending in
    // one, leaves the format empty and is rejected before decoding.
    QByteArray format =
        dot == std::string_view::npos
            ? QByteArray()
            : QByteArray(name.data() + dot + 1, static_cast<qsizetype>(name.size() - dot - 1)).toLower();
    if (format == "jpg") {
        format = "jpeg";
    }
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format)) {
        return PictureLoad::PictureError;
    }
    QByteArray data = QByteArray::fromStdString(*bytes);
    // QBuffer works on this array without copying it, so the array must outlive the reader.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) {
        return PictureLoad::PictureError;
    }
    out = std::move(image);
    return PictureLoad::Ok;
}

}  // namespace dsl::ui
