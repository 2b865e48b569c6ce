#include "tests/support/uitest.h"

#include <QDropEvent>
#include <QMimeData>
#include <QPainter>

namespace uitest {

bool Drop(QWidget* target, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QImage ImageOf(const PictureSurface& surface)
{
    QImage image(surface.width(), surface.height(), QImage::Format_RGB32);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            image.setPixel(x, y, ToQRgb(surface.getPixel(x, y)));
    return image;
}

QImage ShapesPicture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(width / 5, height / 5, width / 4 + 1, height / 3 + 1), QColor(20, 40, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(QRect(width / 2, height / 2, width / 3 + 1, height / 3 + 1));
    p.fillRect(QRect(width - 2, 0, 2, 2), QColor(0, 128, 0)); // touching the border
    return image;
}

} // namespace uitest
