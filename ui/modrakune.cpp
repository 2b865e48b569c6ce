#include "ui/modrakune.h"

#include "decode/picturememory.h"
#include "ui/commondialog.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cmath>
#include <stdexcept>

namespace modRakune {

WorkingState& State()
{
    static WorkingState state;
    return state;
}

void PrepareApplication()
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // No application display name: Qt would append it to every window title.
}

int ControlFontSize(std::int32_t twipsX) { return int(std::floor(double(twipsX) / 15.0 * 9.0)); }

void PlaceControl(
    QWidget& control, std::int32_t width, std::int32_t height, std::int32_t top, std::int32_t left)
{
    control.resize(width, control.height());
    control.resize(width, height);
    control.move(control.x(), top);
    control.move(left, top);
}

namespace {

std::int32_t CheckedProduct(std::int32_t a, std::int32_t b)
{
    std::int32_t product;
    if (__builtin_mul_overflow(a, b, &product))
        throw std::overflow_error("window offset out of range");
    return product;
}

void SetFont(QWidget& widget, int pointSize)
{
    QFont font = widget.font();
    font.setPointSize(pointSize);
    widget.setFont(font);
}

} // namespace

void FitImageWindow(const WorkingState& state, const QWidget& frmMain, ImageWindow& window,
    const PictureBox& box, std::int32_t dx, std::int32_t dy)
{
    // In twips: outer := outer − client × factor + factor × box, and position := frmMain's
    // position + factor × offset. The factors are whole numbers of twips per screen pixel, so in
    // pixels that is: client := box, position := frmMain's + offset.
    const std::int32_t twipsX = CheckedProduct(state.ScreenTwipsX, dx);
    const std::int32_t twipsY = CheckedProduct(state.ScreenTwipsY, dy);
    window.setClientSize(box.size());
    const QPoint origin = frmMain.frameGeometry().topLeft();
    window.move(origin.x() + twipsX / state.ScreenTwipsX, origin.y() + twipsY / state.ScreenTwipsY);
}

ColorValue PickColor(CommonDialog& dialog, ColorValue defaultColor)
{
    dialog.Flags = 3;
    try {
        dialog.ShowColor();
        return dialog.Color;
    } catch (const std::exception&) {
        return defaultColor;
    }
}

bool FileExists(QString& path)
{
    if (path.isEmpty())
        return false;
    if (path.endsWith(QLatin1Char('\\')) || path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists())
        return true; // a dangling link would be replaced too
    return info.exists() && !info.isDir();
}

std::optional<std::uint64_t> AvailableMemory() { return ::AvailableMemory(); }

void SetAvailableMemoryForTesting(std::optional<std::uint64_t> bytes)
{
    ::SetAvailableMemoryForTesting(bytes);
}

bool FitsInMemory(
    std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel, std::uint64_t released)
{
    return ::FitsInMemory(width, height, bytesPerPixel, released);
}

std::unique_ptr<FrmMain> Main(WorkingState& state)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    state.resetToDefaults(
        TwipsPerPixel(screen->logicalDotsPerInchX()), TwipsPerPixel(screen->logicalDotsPerInchY()));
    const int fontSize = ControlFontSize(state.ScreenTwipsX);

    auto frm = std::make_unique<FrmMain>(state);
    frm->setFixedSize(240, 160);

    PlaceControl(*frm->cmdLoad, 129, 25, 8, 8);
    PlaceControl(*frm->cmdRakune, 129, 25, 40, 8);
    PlaceControl(*frm->cmdSave, 129, 25, 72, 8);
    PlaceControl(*frm->cmdBCChange, 41, 25, 24, 184);
    PlaceControl(*frm->cmdFCChange, 41, 25, 72, 184);
    PlaceControl(*frm->Label1, 36, 12, 8, 152);
    PlaceControl(*frm->Label2, 33, 12, 56, 152);
    PlaceControl(*frm->Label3, 233, 14, 144, 0);
    PlaceControl(*frm->picBackColor, 25, 25, 24, 152);
    PlaceControl(*frm->picRakuneColor, 25, 25, 72, 152);
    PlaceControl(*frm->picShowLogo, 127, 25, 104, 8);
    PlaceControl(*frm->chkKadotori, 97, 20, 108, 152);
    frm->Line1->setGeometry(8, 136, 224, 1);

    for (QWidget* w : { static_cast<QWidget*>(frm->cmdLoad), static_cast<QWidget*>(frm->cmdRakune),
             static_cast<QWidget*>(frm->cmdSave), static_cast<QWidget*>(frm->cmdBCChange),
             static_cast<QWidget*>(frm->cmdFCChange), static_cast<QWidget*>(frm->Label1),
             static_cast<QWidget*>(frm->Label2), static_cast<QWidget*>(frm->Label3) })
        SetFont(*w, fontSize);
    // The two colour labels size themselves to their text, keeping their top-left corner.
    frm->Label1->adjustSize();
    frm->Label2->adjustSize();

    // The logo strip: the button face where the mask is white, the logo where it is black.
    using Op = PictureSurface::RasterOp;
    PictureSurface& strip = frm->picShowLogo->surface();
    const PictureSurface& face = frm->picFormColor->surface();
    const PictureSurface& logo = frm->picLogoSrc->surface();
    strip.blockCopy(0, 0, 127, 25, face, 0, 0, Op::SrcCopy);
    strip.blockCopy(0, 0, 127, 25, logo, 0, 25, Op::SrcErase);
    strip.blockCopy(0, 0, 127, 25, logo, 0, 0, Op::SrcInvert);
    strip.blockCopy(0, 0, 127, 25, logo, 0, 25, Op::SrcErase);
    strip.blockCopy(0, 0, 127, 25, logo, 0, 0, Op::SrcInvert);
    strip.refresh();

    QCoreApplication::processEvents();
    frm->show();
    return frm;
}

int Run()
{
    std::unique_ptr<FrmMain> frm = Main(State());
    // The main window is a normal window, the picture windows are tool windows that Qt would not
    // count; end explicitly once the shutdown step is done. A run in progress unwinds first.
    QObject::connect(frm.get(), &FrmMain::unloaded, qApp, [] { QCoreApplication::exit(0); });
    return QApplication::exec();
}

} // namespace modRakune
