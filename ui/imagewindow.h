#pragma once

#include "ui/picturebox.h"

#include <QWidget>

// A picture window (frmPreview, frmRakune): a fixed tool window without close, minimise or
// maximise button and without a taskbar entry, whose picture box sits at the top-left corner of the
// client area. It has no commands of its own; the main window creates, fills, fits, places, shows
// and hides it. A close request from the window manager (some draw a close button anyway, and
// Alt+F4 reaches the window) is refused: the window closes only through unload(), when the main
// window closes.
class ImageWindow : public QWidget
{
    Q_OBJECT
public:
    // `clientSize` and `boxSize` are the sizes at creation, in pixels.
    ImageWindow(const QString& windowName, const QString& caption, const QString& boxName,
        QSize clientSize, QSize boxSize);

    PictureBox& box() { return *box_; }
    const PictureBox& box() const { return *box_; }

    // Makes the client area exactly `size` pixels; the user cannot resize it.
    void setClientSize(QSize size);

    // Closes the window for good (the main window is closing).
    void unload();
    bool isUnloaded() const { return unloaded_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    PictureBox* box_;
    bool unloaded_ = false;
};
