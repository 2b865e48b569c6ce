#include "ui/modrakune.h"

#include "ui/commondialog.h"
#include "ui/frmmain.h"
#include "ui/imagewindow.h"
#include "ui/layout.h"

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
    dialog.Flags = kColorFlagInitial | kColorFlagFullOpen;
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

namespace {
std::optional<std::uint64_t> availableForTesting;
} // namespace

std::optional<std::uint64_t> AvailableMemory()
{
    if (availableForTesting)
        return availableForTesting;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    // "MemAvailable:   23456789 kB"
    for (QByteArray line = meminfo.readLine(); !line.isEmpty(); line = meminfo.readLine()) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const std::uint64_t kib = fields.size() >= 2 ? fields[1].toULongLong(&ok) : 0;
        if (ok)
            return kib * 1024;
    }
    return std::nullopt;
}

void SetAvailableMemoryForTesting(std::optional<std::uint64_t> bytes)
{
    availableForTesting = bytes;
}

bool FitsInMemory(
    std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel, std::uint64_t released)
{
    const std::optional<std::uint64_t> available = AvailableMemory();
    if (!available)
        return true;
    std::int64_t bytes;
    if (width < 0 || height < 0 || bytesPerPixel < 0
        || __builtin_mul_overflow(width, height, &bytes)
        || __builtin_mul_overflow(bytes, bytesPerPixel, &bytes))
        return false;
    return std::uint64_t(bytes) <= *available + released;
}

std::unique_ptr<FrmMain> Main(WorkingState& state)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    state.resetToDefaults(
        TwipsPerPixel(screen->logicalDotsPerInchX()), TwipsPerPixel(screen->logicalDotsPerInchY()));
    const int fontSize = ControlFontSize(state.ScreenTwipsX);

    auto frm = std::make_unique<FrmMain>(state);
    frm->setFixedSize(layout::kClientSize);

    for (const layout::Placement& p : layout::kPlaced)
        PlaceControl(
            *frm->findChild<QWidget*>(QLatin1String(p.control), Qt::FindDirectChildrenOnly),
            p.rect.width(), p.rect.height(), p.rect.top(), p.rect.left());
    frm->Line1->setGeometry(QRect(layout::kLine1.p1(), QSize(layout::kLine1.dx(), 1)));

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
    const int w = layout::kLogoStrip.width();
    const int h = layout::kLogoStrip.height(); // the mask lies below the image
    strip.blockCopy(0, 0, w, h, face, 0, 0, Op::SrcCopy);
    strip.blockCopy(0, 0, w, h, logo, 0, h, Op::SrcErase);
    strip.blockCopy(0, 0, w, h, logo, 0, 0, Op::SrcInvert);
    strip.blockCopy(0, 0, w, h, logo, 0, h, Op::SrcErase);
    strip.blockCopy(0, 0, w, h, logo, 0, 0, Op::SrcInvert);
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
