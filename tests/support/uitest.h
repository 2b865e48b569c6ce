#pragma once

// Shared pieces of the desktop program's tests.

#include "core/picturesurface.h"
#include "ui/colorbridge.h"
#include "ui/modrakune.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <QUrl>

// Like QTEST_MAIN, with the program's own settings made before the application exists.
#define RAKUNE_UI_TEST_MAIN(TestClass)                                                             \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        modRakune::PrepareApplication();                                                           \
        QApplication app(argc, argv);                                                              \
        TestClass test;                                                                            \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

namespace uitest {

// Runs f(dialog) once a modal D is visible and exposed. Driving a Qt file dialog before its
// window is exposed breaks it, so wait for both.
template <class D, class F> void WhenModal(F f, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, f, timeoutMs] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        const bool ready
            = d && d->isVisible() && d->windowHandle() && d->windowHandle()->isExposed();
        if (ready || clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            if (ready)
                f(d);
            else
                qWarning("no modal %s appeared", D::staticMetaObject.className());
        }
    });
    timer->start();
}

// Drags `urls` onto `target` and drops them there, as a file manager would. True when the window
// accepted both the drag and the drop.
bool Drop(QWidget* target, const QList<QUrl>& urls);

// A QImage copy of a surface (RGB32), for saving pictures and comparing with Qt's reader.
QImage ImageOf(const PictureSurface& surface);

// A picture with a few shapes on a white background, `width` × `height`.
QImage ShapesPicture(int width, int height);

} // namespace uitest
