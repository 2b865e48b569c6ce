#include "ui/imagewindow.h"

#include "ui/colorbridge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPalette>

ImageWindow::ImageWindow(const QString& windowName, const QString& caption, const QString& boxName,
    QSize clientSize, QSize boxSize)
    : QWidget(nullptr,
        Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , box_(new PictureBox(this))
{
    setObjectName(windowName);
    setWindowTitle(caption);
    setAttribute(Qt::WA_QuitOnClose, false);
    setClientSize(clientSize);

    const QPalette palette = QApplication::palette();
    box_->setObjectName(boxName);
    box_->setBackColor(FromQColor(palette.color(QPalette::Base)));
    box_->move(0, 0);
    box_->setBoxSize(boxSize.width(), boxSize.height());
}

void ImageWindow::setClientSize(QSize size) { setFixedSize(size); }

void ImageWindow::unload()
{
    unloaded_ = true;
    close();
}

void ImageWindow::closeEvent(QCloseEvent* event)
{
    if (unloaded_)
        event->accept();
    else
        event->ignore();
}
