#pragma once

// Loading pinout pictures (JPEG, BMP and the other formats Qt reads) for the picture views.

#include <QImage>

#include <string>

namespace dsl::ui {

enum class PictureLoad {
    Ok,
    PictureError,  // the extension names no format the loader knows, or the content is rejected
    OpenError,     // the file is missing or cannot be opened
};

// The format is chosen by the file's extension (".jpg"/".jpeg" JPEG, ".bmp" BMP, ...), never by
// sniffing, so a ".jpg" holding no picture is a picture error. `out` is set only on Ok.
PictureLoad loadPicture(const std::string& path, QImage& out);

}  // namespace dsl::ui
