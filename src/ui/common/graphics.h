#pragma once

namespace dsl::ui {

// The embedded browser makes Qt compose the whole window with OpenGL on every frame. Without a
// graphics card (a virtual machine, a remote desktop, Xvfb) that OpenGL is a software rasterizer
// and a frame costs several milliseconds, more than Qt's own software composition needs. Call
// after the application object exists and before the first window: when OpenGL is rendered in
// software, the scene graph is switched to Qt's software backend. A backend chosen by the user
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left alone.
void chooseSceneGraphBackend();

}  // namespace dsl::ui
