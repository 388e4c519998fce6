#include "ui/common/graphics.h"

#include <QByteArray>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace dsl::ui {

namespace {

bool openGlIsSoftware()
{
    QOpenGLContext context;
    if (!context.create()) {
        return true;  // no OpenGL at all: Qt would fall back to software anyway
    }
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) {
        return true;
    }
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    const QByteArray renderer = QByteArray(name != nullptr ? name : "").toLower();
    context.doneCurrent();
    // Mesa's software rasterizers and the one of Windows' own OpenGL.
    return renderer.contains("llvmpipe") || renderer.contains("softpipe") || renderer.contains("software")
           || renderer.contains("swrast");
}

}  // namespace

void chooseSceneGraphBackend()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) {
        return;
    }
    if (openGlIsSoftware()) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
}

}  // namespace dsl::ui
