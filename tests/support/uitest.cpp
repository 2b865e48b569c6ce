// SPDX-License-Identifier: MIT
#include "tests/support/uitest.h"

#include <QAbstractItemView>
#include <QDropEvent>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <cstdio>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace uitest {

namespace {
bool g_mounts = false;
}

bool EnterTestMountNamespace()
{
    if (qEnvironmentVariableIntValue("RAKUNE_TEST_MOUNTS") == 1 && ::geteuid() == 0) {
        g_mounts = ::unshare(CLONE_NEWNS) == 0
            && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!g_mounts)
            std::perror("no mount namespace of the test's own");
    }
    return g_mounts;
}

bool MountsAllowed() { return g_mounts; }

bool Drop(QWidget* target, const QList<QUrl>& urls, Qt::DropActions actions, Qt::DropAction* chosen)
{
    QMimeData data;
    data.setUrls(urls);
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    if (chosen)
        *chosen = drop.dropAction();
    return drop.isAccepted() && enter.dropAction() == drop.dropAction();
}

QString RunTool(const QString& program, const QStringList& args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    return p.waitForFinished(10000) ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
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

void TypeAndAccept(QFileDialog* fd, const QString& path)
{
    auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Only the typed name counts, as when the user has clicked into the name field: whatever the
    // list still has selected from the initial name or the folder read in meanwhile is dropped.
    if (auto* list = fd->findChild<QAbstractItemView*>(QStringLiteral("listView")))
        list->clearSelection();
    edit->clear();
    // QTest types ASCII only; other text arrives as an input method would deliver it.
    bool ascii = true;
    for (QChar c : path)
        ascii = ascii && c.unicode() < 128;
    if (ascii) {
        QTest::keyClicks(edit, path);
    } else {
        // Committed text from an input method: the line edit reports it as edited by the user,
        // so the dialog drops its own selection as it does for typed keys.
        QInputMethodEvent commit;
        commit.setCommitString(path);
        QCoreApplication::sendEvent(edit, &commit);
    }
    QTest::keyClick(edit, Qt::Key_Return);
}

ColorValue WindowBackground() { return FromQColor(QApplication::palette().color(QPalette::Base)); }

bool MainWindowFixture::open(Dialogs which)
{
    dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        return false;
    frm = modRakune::Main(state);
    if (which == Dialogs::Scripted) {
        dialogs = std::make_unique<ScriptedDialogs>();
        frm->cmnDlg.setBackend(dialogs.get());
        frm->setEventBudget({ 1, std::chrono::microseconds(0) });
    }
    // A window manager that has just started can take seconds to map the first window on a busy
    // machine; QTest's default of 5 s was seen to run out there.
    return QTest::qWaitForWindowExposed(frm.get(), 30000);
}

bool MainWindowFixture::close(QString* why)
{
    const bool finished = !dialogs || dialogs->finished(why);
    frm.reset();
    dialogs.reset();
    dir.reset();
    return finished;
}

QString MainWindowFixture::writePicture(
    const QString& name, const PictureSurface& picture, const char* format) const
{
    QString file = path(name);
    if (!ImageOf(picture).save(file, format))
        qWarning("could not write %s", qPrintable(file));
    return file;
}

void MainWindowFixture::load(const QString& file)
{
    dialogs->choose(ScriptedDialogs::Kind::Open, file);
    frm->cmdLoad->click();
}

void MainWindowFixture::save(const QString& file)
{
    dialogs->choose(ScriptedDialogs::Kind::Save, file);
    frm->cmdSave->click();
}

QString MainWindowFixture::buttons() const
{
    QString s;
    for (const QPushButton* b : { frm->cmdLoad, frm->cmdRakune, frm->cmdSave })
        s += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

} // namespace uitest
