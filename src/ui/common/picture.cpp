#include "ui/common/picture.h"

#include "ui/common/qt_text.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace dsl::ui {

PictureLoad loadPicture(const std::string& path, QImage& out)
{
    const QString qpath = pathToQt(path);
    QFile file(qpath);
    if (QFileInfo(qpath).isDir() || !file.open(QIODevice::ReadOnly)) {
        return PictureLoad::OpenError;
    }
    QByteArray format = QFileInfo(qpath).suffix().toLower().toLatin1();
    if (format == "jpg") {
        format = "jpeg";
    }
    if (format.isEmpty() || !QImageReader::supportedImageFormats().contains(format)) {
        return PictureLoad::PictureError;
    }
    QImageReader reader(&file, format);
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) {
        return PictureLoad::PictureError;
    }
    out = std::move(image);
    return PictureLoad::Ok;
}

}  // namespace dsl::ui
