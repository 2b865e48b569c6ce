// SPDX-License-Identifier: MIT
#pragma once

#include "core/picturesurface.h"
#include "ui/zoom.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>
#include <memory>

// A picture box: a background colour and a PictureSurface as its persistent backing image, shown
// at one screen pixel per surface pixel from the top-left corner of the box's contents.
//
// The widget shows the surface's own memory (R, G, B, 0 per pixel) without copying it. A refresh of
// the surface repaints only the rectangle it reports; the surface can be written any time between
// refreshes and the screen shows the new pixels only at the next refresh (or when the window system
// asks for a repaint). Parts not covered by the surface show the background colour.
//
// A picture can be far larger than the screen. A refresh, and the painting of a window being shown,
// paint only the part that lies on a screen; the rest is remembered and painted when the window
// moves to where it can be seen, so what the screen shows is always the backing image.
//
// A picture window can zoom its box (Zoom): the surface is then shown at a whole factor up or a
// halving down, nearest neighbour; what is painted is worked out for the painted rectangle only,
// never for the whole picture. The box's own size in pixels (boxSize) stays the picture's; its
// widget is that size zoomed.
//
// Refreshes can come far more often than a screen shows frames (a run refreshes every few
// milliseconds). The box repaints at most once per frame time: what changes sooner after its last
// repaint is gathered and repainted when the frame time is up.
class PictureBox : public QFrame
{
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    PictureSurface& surface() { return *surface_; }
    const PictureSurface& surface() const { return *surface_; }
    // Shows `surface` (a picture that someone else holds, e.g. the desktop model's) from now on,
    // instead of the box's own. The box installs its refresh handler there and removes it when it
    // shows another surface or goes; the surface may outlive the box.
    void showSurface(std::shared_ptr<PictureSurface> surface);

    // The background colour, 0x00BBGGRR.
    ColorValue backColor() const { return backColor_; }
    void setBackColor(ColorValue color);

    // A single sunken border, or none.
    void setBorder(bool single);

    // The box's outer size in pixels. With no border that is exactly the surface area shown.
    void setBoxSize(int width, int height);
    QSize boxSize() const { return boxSize_; }
    // Makes the box exactly as large as its surface (the box sizes itself to its picture).
    void fitToPicture();

    // The zoom (1 unless a picture window zooms); the widget takes the zoomed box size.
    Zoom zoom() const { return zoom_; }
    void setZoom(Zoom zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showChanged(const QRect& changed);
    void paintZoomed(QPainter& painter, const QRect& shown, const QPoint& origin);
    void repaintDeferred();
    void watchWindow();
    QRect onScreen() const; // in widget coordinates

    void watchSurface();

    std::shared_ptr<PictureSurface> surface_;
    ColorValue backColor_ = kWhite;
    Zoom zoom_;
    QSize boxSize_;
    QRect offScreenChanges_; // changed while off the screens, not repainted yet
    QElapsedTimer sincePaint_; // since the last repaint
    QTimer frameTimer_; // ends the frame time of changes waiting in deferred_
    QRect deferred_;
    QObject* watchedWindow_ = nullptr;
};
