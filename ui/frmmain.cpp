// SPDX-License-Identifier: MIT
#include "ui/frmmain.h"

#include "core/passes/requestedoutline.h"
#include "decode/filename.h"
#include "decode/picturedecoder.h"
#include "decode/picturememory.h"
#include "decode/plainbitmap.h"
#include "export/bitmapwriter.h"
#include "ui/colorbridge.h"
#include "ui/commandwork.h"
#include "ui/layout.h"
#include "ui/modrakune.h"
#include "ui/reasons.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <new>
#include <stdexcept>

// The logo and the icons are linked in from a static library.
static void InitResources() { Q_INIT_RESOURCE(resources); }

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

PictureBox* Box(QWidget* parent, const char* name)
{
    auto* box = new PictureBox(parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

ColorValue WindowBackground() { return FromQColor(QApplication::palette().color(QPalette::Base)); }

// Why a run of a width × height picture is refused before it starts, with what it needs (whole
// megabytes, rounded up, so that the need never seems to fit).
QString RunMemoryReason(int width, int height)
{
    const std::uint64_t bytes = PictureBytes(width, height, kRunBytesPerPixel).value_or(0);
    return texts::kRunMemoryReason.arg(width).arg(height).arg((bytes + (1u << 20) - 1) >> 20);
}

// Marks a command in progress for as long as it is in scope (commands may nest), and calls
// `ended` when it leaves.
class BusyScope
{
public:
    BusyScope(int& depth, std::function<void()> ended)
        : depth_(depth)
        , ended_(std::move(ended))
    {
        ++depth_;
    }
    ~BusyScope()
    {
        --depth_;
        ended_();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& depth_;
    std::function<void()> ended_;
};

} // namespace

// Drag and drop, and paste: one picture file dropped onto this window or the source window (or
// pasted there) is loaded as the load command loads the file the open dialog returns; a pasted
// picture likewise. Ignored while cmdLoad is disabled (a run or the save command is in progress),
// while a load is in progress (its event round after decoding would run the new load nested
// inside it), and for anything but exactly one local file or a picture.

namespace {

QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1
        || !data->urls().first().isLocalFile())
        return {};
    return FileNameOfUrl(data->urls().first());
}

// What a paste loads: a file copied in a file manager, or a picture.
bool HoldsPicture(const QMimeData* data)
{
    return !DroppedFile(data).isEmpty() || (data && data->hasImage());
}

} // namespace

FrmMain::FrmMain(WorkingState& state)
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
    , cmdLoad(Button(this, "cmdLoad", texts::kLoadButton))
    , cmdRakune(Button(this, "cmdRakune", texts::kRakuneButton))
    , cmdSave(Button(this, "cmdSave", texts::kSaveButton))
    , Label1(Label(this, "Label1", texts::kBackColorLabel))
    , picBackColor(Box(this, "picBackColor"))
    , cmdBCChange(Button(this, "cmdBCChange", texts::kChangeButton))
    , Label2(Label(this, "Label2", texts::kEdgeColorLabel))
    , picRakuneColor(Box(this, "picRakuneColor"))
    , cmdFCChange(Button(this, "cmdFCChange", texts::kChangeButton))
    , chkKadotori(new QCheckBox(texts::kCornersCheckBox, this))
    , picLogoSrc(Box(this, "picLogoSrc"))
    , picFormColor(Box(this, "picFormColor"))
    , picShowLogo(Box(this, "picShowLogo"))
    , Label3(Label(this, "Label3", texts::kCredit))
    , Line1(new QFrame(this))
    , cmnDlg(this)
    , state_(state)
{
    InitResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(texts::kMainCaption);
    setWindowIcon(QIcon(QStringLiteral(":/rakune/mainwindow.ico")));
    // The window's background is the button face.
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    const ColorValue buttonFace = FromQColor(palette().color(QPalette::Button));

    // Design sizes (twips / 15); Main places the visible controls in screen pixels.
    chkKadotori->setObjectName(QStringLiteral("chkKadotori"));
    for (const layout::Placement& p : layout::kPlaced)
        findChild<QWidget*>(QLatin1String(p.control), Qt::FindDirectChildrenOnly)
            ->setGeometry(p.rect);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameStyle(QFrame::HLine | QFrame::Plain);
    Line1->setGeometry(QRect(layout::kLine1.p1(), QSize(layout::kLine1.dx(), 1)));
    setCommands(Commands::Loading);
    picBackColor->setBorder(true);
    picBackColor->setBackColor(kWhite);
    picRakuneColor->setBorder(true);
    picRakuneColor->setBackColor(kWhite);
    chkKadotori->setChecked(true);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);

    // The logo picture (image over mask) and a strip of button face, both hidden; picShowLogo
    // receives their composition.
    picLogoSrc->setGeometry(layout::kLogoSrc);
    picLogoSrc->hide();
    QString error;
    if (!DecodePicture(
            QStringLiteral(":/rakune/logo.bmp"), buttonFace, picLogoSrc->surface(), &error))
        throw std::runtime_error("the logo picture is missing: " + error.toStdString());
    picLogoSrc->fitToPicture();
    picFormColor->setGeometry(layout::kFormColor);
    picFormColor->setBackColor(buttonFace);
    picFormColor->surface().resize(
        layout::kFormColor.width(), layout::kFormColor.height(), buttonFace);
    picFormColor->hide();
    picShowLogo->setBackColor(buttonFace);
    picShowLogo->surface().resize(
        layout::kLogoStrip.width(), layout::kLogoStrip.height(), buttonFace);

    setTabOrder(cmdLoad, cmdRakune);
    setTabOrder(cmdRakune, cmdSave);
    setTabOrder(cmdSave, cmdBCChange);
    setTabOrder(cmdBCChange, cmdFCChange);
    setTabOrder(cmdFCChange, chkKadotori);

    setAcceptDrops(true);
    installEventFilter(this);
    connect(new QShortcut(QKeySequence::Paste, this), &QShortcut::activated, this,
        &FrmMain::pastePicture);
    connect(
        QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &FrmMain::setPictureCommands);

    connect(cmdLoad, &QPushButton::clicked, this, &FrmMain::cmdLoadClick);
    connect(cmdRakune, &QPushButton::clicked, this, &FrmMain::cmdRakuneClick);
    connect(cmdSave, &QPushButton::clicked, this, &FrmMain::cmdSaveClick);
    connect(cmdBCChange, &QPushButton::clicked, this, &FrmMain::cmdBCChangeClick);
    connect(cmdFCChange, &QPushButton::clicked, this, &FrmMain::cmdFCChangeClick);
}

FrmMain::~FrmMain()
{
    // PixelBuffer lives on in the working state; the pixels it shares go with the window.
    if (state_.PixelBuffer.isView())
        state_.PixelBuffer.release();
}

ImageWindow& FrmMain::loadPreview()
{
    if (!frmPreview_) {
        frmPreview_ = std::make_unique<ImageWindow>(QStringLiteral("frmPreview"),
            texts::kPreviewCaption, QStringLiteral("picSrc"), layout::kPictureWindowClient,
            layout::kPicSrcSize, PictureCommand::Paste);
        frmPreview_->setWindowIcon(QIcon(QStringLiteral(":/rakune/previewwindow.ico")));
        frmPreview_->setAcceptDrops(true);
        frmPreview_->installEventFilter(this);
        connectPictureWindow(*frmPreview_);
        connect(frmPreview_.get(), &ImageWindow::pasteRequested, this, &FrmMain::pastePicture);
        setPictureCommands();
    }
    return *frmPreview_;
}

ImageWindow& FrmMain::loadRakune()
{
    if (!frmRakune_) {
        frmRakune_ = std::make_unique<ImageWindow>(QStringLiteral("frmRakune"),
            texts::kRakuneCaption, QStringLiteral("picDest"), layout::kPictureWindowClient,
            layout::kPicDestSize, PictureCommand::Copy);
        // No icon of its own: an empty one keeps the application's icon away.
        frmRakune_->setWindowIcon(QIcon());
        connectPictureWindow(*frmRakune_);
        connect(frmRakune_.get(), &ImageWindow::copyRequested, this, &FrmMain::copyResult);
        setPictureCommands();
    }
    return *frmRakune_;
}

void FrmMain::setCommands(Commands step, bool haveResult)
{
    struct Change
    {
        QPushButton* button;
        bool enabled;
    };
    const auto apply = [](std::initializer_list<Change> changes) {
        for (const Change& c : changes)
            c.button->setEnabled(c.enabled);
    };
    switch (step) {
    case Commands::Loading:
        apply({ { cmdRakune, false }, { cmdSave, false } });
        break;
    case Commands::Loaded:
        apply({ { cmdRakune, true } });
        break;
    case Commands::Running:
        apply({ { cmdLoad, false }, { cmdRakune, false }, { cmdSave, false } });
        break;
    case Commands::RunEnded:
        apply({ { cmdLoad, true }, { cmdRakune, true }, { cmdSave, haveResult } });
        break;
    case Commands::Saving:
        apply({ { cmdRakune, false }, { cmdLoad, false }, { cmdSave, false } });
        break;
    case Commands::SaveEnded:
        apply({ { cmdRakune, true }, { cmdLoad, true }, { cmdSave, true } });
        break;
    }
    setPictureCommands();
}

void FrmMain::setPictureCommands()
{
    const bool copies = hasResultToCopy();
    // Asked only once the source window exists: on X11 it asks the clipboard's owner.
    const bool pastes
        = frmPreview_ && takesPicture() && HoldsPicture(QGuiApplication::clipboard()->mimeData());
    for (ImageWindow* w : { frmPreview_.get(), frmRakune_.get() }) {
        if (!w)
            continue;
        w->command(PictureCommand::ZoomIn)->setEnabled(zoomAfter(1) != zoom_);
        w->command(PictureCommand::ZoomOut)->setEnabled(zoomAfter(-1) != zoom_);
        w->command(PictureCommand::ActualSize)->setEnabled(zoomAfter(0) != zoom_);
        if (QAction* copy = w->command(PictureCommand::Copy))
            copy->setEnabled(copies);
        if (QAction* paste = w->command(PictureCommand::Paste))
            paste->setEnabled(pastes);
    }
}

void FrmMain::failureMessage(const QString& text, const QString& detail)
{
    cmnDlg.MsgBox({ texts::kAppTitle, text, MessageRequest::Buttons::Ok, true, detail });
}

// Load

void FrmMain::cmdLoadClick()
{
    // cmdLoad stays enabled while a load decodes: a click on it then is handled once the load has
    // ended and starts the next load. Only a click that does not come from the user's input
    // queue (a program's) can come inside a load, and starts no second load inside the first.
    if (busy())
        return;
    const BusyScope inProgress(busy_, [this] { setPictureCommands(); });
    setCommands(Commands::Loading);
    cmnDlg.Flags = kFileFlagHideReadOnly;
    cmnDlg.Filter = texts::kOpenFilter;
    cmnDlg.FilterIndex = 2;

    try {
        cmnDlg.ShowOpen();
    } catch (const std::exception&) {
        return; // Cancel: silent, the buttons stay as step 1 left them
    }
    loadChosenFile(cmnDlg.FileName);
}

bool FrmMain::loadFile(const QString& path)
{
    if (busy())
        return false;
    return loadChosenFile(path);
}

bool FrmMain::loadChosenFile(const QString& path)
{
    if (unloaded_ || !cmdLoad->isEnabled())
        return false;
    // The path is the last one chosen, as after the open dialog: the save dialog offers it.
    cmnDlg.FileName = path;
    const ColorValue backdrop = WindowBackground();
    // The decoding thread gets its own copies: nothing it reads can change under it.
    return loadPicture(path, [path, backdrop](PictureSurface& picSrc, QString& reason) {
        // A picture whose header already tells that it cannot be held is refused before the
        // decoder allocates anything.
        const QSize size = PictureHeaderSize(path);
        if (size.isValid() && !FitsInMemory(size.width(), size.height(), kLoadBytesPerPixel)) {
            reason = NotEnoughMemoryFor(size.width(), size.height());
            return false;
        }
        return DecodePicture(path, backdrop, picSrc, &reason);
    });
}

bool FrmMain::loadImage(const QImage& image)
{
    if (unloaded_ || busy() || !cmdLoad->isEnabled())
        return false;
    const ColorValue backdrop = WindowBackground();
    return loadPicture({}, [&image, backdrop](PictureSurface& picSrc, QString& reason) {
        if (image.isNull()) {
            reason = QStringLiteral("no picture Qt can read");
            return false;
        }
        if (!WithinReadLimits(image.width(), image.height())) {
            reason = TooLargeToRead(image.width(), image.height());
            return false;
        }
        if (!FitsInMemory(image.width(), image.height(), kLoadBytesPerPixel)) {
            reason = NotEnoughMemoryFor(image.width(), image.height());
            return false;
        }
        try {
            ImageToSurface(image, backdrop, picSrc);
        } catch (const std::bad_alloc&) {
            reason = NotEnoughMemoryFor(image.width(), image.height());
            return false;
        }
        return true;
    });
}

bool FrmMain::loadPicture(
    const QString& file, const std::function<bool(PictureSurface&, QString&)>& decode)
{
    const BusyScope inProgress(busy_, [this] { setPictureCommands(); });
    setCommands(Commands::Loading);

    ImageWindow* preview;
    try {
        preview = &loadPreview();
    } catch (const std::exception&) {
        return false;
    }

    QString reason;
    try {
        // Decoded beside the event rounds into a picture of its own: picSrc keeps the earlier
        // picture until the new one is complete, and keeps it when decoding fails.
        PictureSurface decoded;
        bool ok = false;
        RunBesideEvents([&] {
            if (workHook_)
                workHook_(CommandWork::Decode);
            ok = decode(decoded, reason);
        });
        if (unloaded_)
            return false;
        if (!ok)
            throw std::runtime_error("decode");
        preview->box().surface().takePicture(std::move(decoded));
        reason.clear();
        preview->box().fitToPicture();
        // The picture is painted before the window is fitted to it; a click made during the
        // decoding waits until the load has ended, as it would on one thread.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (unloaded_)
            return false;
        modRakune::FitImageWindow(state_, *this, *preview, preview->box(),
            layout::kPreviewOffset.x(), layout::kPreviewOffset.y());
        preview->setScrollPosition({ 0, 0 }); // a new picture is seen from its top-left corner
        loadRakune().hide();
        preview->showRestored();
        state_.BackgroundColor = OutlineRequest().PickBackground(preview->box().surface());
        picBackColor->setBackColor(state_.BackgroundColor);
        setCommands(Commands::Loaded);
        return true;
    } catch (const std::exception&) {
        if (!unloaded_)
            failureMessage(texts::kLoadFailed, FailureDetail(file, reason));
        return false;
    }
}

// Clipboard

bool FrmMain::hasResultToCopy() const
{
    // What could be saved can be copied: the result of a completed run.
    return !unloaded_ && frmRakune_ && frmRakune_->isVisible() && cmdSave->isEnabled();
}

void FrmMain::copyResult()
{
    if (!hasResultToCopy())
        return;
    QGuiApplication::clipboard()->setImage(
        ImageView(frmRakune_->box().surface()).convertToFormat(QImage::Format_RGB32));
}

bool FrmMain::takesPicture() const { return !unloaded_ && !busy() && cmdLoad->isEnabled(); }

void FrmMain::pastePicture()
{
    if (!takesPicture())
        return;
    const QMimeData* pasted = QGuiApplication::clipboard()->mimeData();
    if (!HoldsPicture(pasted))
        return;
    const QString path = DroppedFile(pasted);
    if (!path.isEmpty())
        loadFile(path); // a file copied in a file manager
    else
        loadImage(qvariant_cast<QImage>(pasted->imageData()));
}

// Zoom

Zoom FrmMain::zoomAfter(int steps) const
{
    Zoom next = steps == 0 ? Zoom() : zoom_.stepped(steps);
    // Not beyond what a widget can measure.
    QSize largest;
    for (const ImageWindow* w : { frmPreview_.get(), frmRakune_.get() })
        if (w)
            largest = largest.expandedTo(w->box().boxSize());
    while (
        next.up > 1 && next.toScreen(std::max(largest.width(), largest.height())) > QWIDGETSIZE_MAX)
        next = next.stepped(-1);
    return next;
}

void FrmMain::zoomPictureWindows(ImageWindow& from, int steps, QPoint anchor)
{
    const Zoom next = zoomAfter(steps);
    if (next == zoom_)
        return;
    const QPoint shown = from.scrollPosition() + anchor;
    const QPoint pixel(int(zoom_.toPicture(shown.x())), int(zoom_.toPicture(shown.y())));
    zoom_ = next;
    for (ImageWindow* w : { frmPreview_.get(), frmRakune_.get() }) {
        if (!w)
            continue;
        w->box().setZoom(zoom_);
        if (w->isVisible())
            modRakune::RefitImageWindow(*this, *w,
                w == frmPreview_.get() ? layout::kRakuneOffset - layout::kPreviewOffset : QPoint());
    }
    // The pixel that was under the anchor is there again, in both windows.
    from.setScrollPosition(QPoint(
        int(zoom_.toScreen(pixel.x()) - anchor.x()), int(zoom_.toScreen(pixel.y()) - anchor.y())));
    followScroll(from, from.scrollPosition());
    setPictureCommands();
}

void FrmMain::followScroll(const ImageWindow& from, QPoint at)
{
    if (followingScroll_)
        return;
    followingScroll_ = true;
    for (ImageWindow* w : { frmPreview_.get(), frmRakune_.get() })
        if (w && w != &from)
            w->setScrollPosition(at);
    followingScroll_ = false;
}

void FrmMain::connectPictureWindow(ImageWindow& window)
{
    window.box().setZoom(zoom_);
    connect(&window, &ImageWindow::zoomRequested, this,
        [this, &window](int steps, QPoint anchor) { zoomPictureWindows(window, steps, anchor); });
    connect(&window, &ImageWindow::zoomResetRequested, this,
        [this, &window] { zoomPictureWindows(window, 0, QPoint()); });
    connect(&window, &ImageWindow::scrolled, this,
        [this, &window](QPoint at) { followScroll(window, at); });
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event)
{
    const bool target = watched == this || (frmPreview_ && watched == frmPreview_.get());
    if (!target)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // A file manager's file stays where it is: the drop copies (loads) it.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (takesPicture() && (drag->possibleActions() & Qt::CopyAction)
            && !DroppedFile(drag->mimeData()).isEmpty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DroppedFile(drop->mimeData());
        if (!takesPicture() || !(drop->possibleActions() & Qt::CopyAction) || path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        loadFile(path);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Start

void FrmMain::cmdRakuneClick()
{
    const BusyScope inProgress(busy_, [this] { setPictureCommands(); });
    const bool hadResult = cmdSave->isEnabled();
    setCommands(Commands::Running);
    // The colours as they are now (the passes read them afresh from the working state at every
    // use) and the corner switch, which is read once.
    OutlineRequest request;
    request.background.color = state_.BackgroundColor;
    request.edge = state_.EdgeColor;
    request.removeCorners = chkKadotori->checkState() != Qt::Unchecked;
    ImageWindow& rakune = loadRakune();
    const PictureSurface& picSrc = loadPreview().box().surface();
    PictureBox& picDest = rakune.box();

    // A picture whose result cannot be held is refused before anything changes: the result
    // window, the working state and the earlier result stay as they were. picDest and PixelBuffer
    // release their memory before they take the new size, so that memory counts as available.
    const std::uint64_t released = std::uint64_t(picDest.surface().width())
            * std::uint64_t(picDest.surface().height()) * sizeof(ColorValue)
        + state_.PixelBuffer.ownedBytes();
    if (!FitsInMemory(picSrc.width(), picSrc.height(), kRunBytesPerPixel, released)) {
        failureMessage(
            texts::kRunFailed, FailureDetail({}, RunMemoryReason(picSrc.width(), picSrc.height())));
        setCommands(Commands::RunEnded, hadResult);
        return;
    }

    bool completed = false;
    QString reason;
    try {
        // Sizing picDest to the size it has changes nothing: the last result stays on show
        // until the passes overwrite it. PixelBuffer lets go of the old pixels first. A new size
        // comes only after a load, with the result window hidden: its fresh picture is cleared
        // once the window is shown, beside the event rounds, since the first touch of a large
        // picture's memory is slow. Until then the empty box shows the same background colour.
        PictureSurface fresh;
        if (picDest.surface().width() != picSrc.width()
            || picDest.surface().height() != picSrc.height()) {
            state_.PixelBuffer.release();
            picDest.surface().resize(0, 0);
            fresh.resizeForOverwrite(picSrc.width(), picSrc.height());
        }
        picDest.setBoxSize(picSrc.width(), picSrc.height());
        setPictureCommands(); // the zoom's limit follows the picture's size
        modRakune::FitImageWindow(
            state_, *this, rakune, picDest, layout::kRakuneOffset.x(), layout::kRakuneOffset.y());
        rakune.showRestored();
        rakune.setScrollPosition(loadPreview().scrollPosition()); // in step with the source
        if (!fresh.isNull()) {
            const ColorValue back = picDest.backColor();
            RunBesideEvents([&] {
                if (workHook_)
                    workHook_(CommandWork::SizeResult);
                FillInParallel(
                    fresh.data(), std::size_t(fresh.width()) * std::size_t(fresh.height()), back);
            });
            if (unloaded_)
                return; // the program is ending, as at an event round of the passes
            picDest.surface().takePicture(std::move(fresh));
        }
        state_.ImageHeight = picDest.surface().height();
        state_.ImageWidth = picDest.surface().width();
        // PixelBuffer is picDest's own pixels: the passes write the same colour into both at
        // every step, so one copy serves, and nothing reads PixelBuffer before the passes have
        // written all of it (the save command is disabled until the run ends).
        state_.PixelBuffer.viewOf(picDest.surface());

        DesktopHost host(
            rakune, [this] { return unloaded_; }, budget_);
        RunRequestedPasses(request, state_.colors(), picSrc, picDest.surface(), state_.PixelBuffer,
            host, &scratch_);
        picDest.surface().refresh();
        completed = true;
    } catch (const RunAbandoned&) {
        return; // the program is ending: leave the (hidden) windows alone
    } catch (const std::exception& e) {
        // Typically a picture too large to hold a second time. No result to save: keep the
        // working state consistent with the (empty) buffer so nothing reads beyond it.
        reason = dynamic_cast<const std::bad_alloc*>(&e)
            ? NotEnoughMemoryFor(picSrc.width(), picSrc.height())
            : ReasonOf(e);
        state_.PixelBuffer.release();
        state_.ImageHeight = 0;
        state_.ImageWidth = 0;
    }
    rakune.setWindowTitle(texts::kRakuneCaption);
    if (!completed)
        failureMessage(texts::kRunFailed, FailureDetail({}, reason));
    setCommands(Commands::RunEnded, completed);
}

// Save

void FrmMain::cmdSaveClick()
{
    const BusyScope inProgress(busy_, [this] { setPictureCommands(); });
    setCommands(Commands::Saving);
    cmnDlg.Filter = texts::kSaveFilter;
    cmnDlg.Flags = kFileFlagHideReadOnly;
    cmnDlg.FilterIndex = 2;

    try {
        cmnDlg.ShowSave();
        QString path = cmnDlg.FileName;
        bool write = true;
        if (modRakune::FileExists(path)) {
            const QString question = QtFileName(path) + QLatin1Char('\n') + texts::kExistsNotice
                + QStringLiteral("\n\n") + texts::kOverwrite;
            write = cmnDlg.MsgBox(
                        { texts::kOverwrite, question, MessageRequest::Buttons::YesNo, true, {} })
                == MessageAnswer::Yes;
        }
        if (write) {
            // The writer replaces an existing file only once the new one is complete.
            // Written beside the event rounds, so the caption is on show meanwhile; nothing can
            // change PixelBuffer while the three commands are disabled.
            setWindowTitle(texts::kSaving);
            const std::string file = EncodeFileName(path).toStdString();
            try {
                RunBesideEvents([&] {
                    if (workHook_)
                        workHook_(CommandWork::Write);
                    SaveBitmap(state_.PixelBuffer, file);
                });
            } catch (const std::exception& e) {
                if (!unloaded_)
                    failureMessage(texts::kSaveFailed, FailureDetail(path, ReasonOf(e)));
            }
            if (unloaded_)
                return; // the program is ending: the file is complete or not there at all
            setWindowTitle(texts::kMainCaption);
        }
    } catch (const std::exception&) {
        // Cancel of the dialog: nothing written, the buttons come back.
    }
    setCommands(Commands::SaveEnded);
}

// Colours

void FrmMain::cmdBCChangeClick()
{
    cmnDlg.Color = state_.BackgroundColor;
    state_.BackgroundColor = modRakune::PickColor(cmnDlg, state_.BackgroundColor);
    picBackColor->setBackColor(state_.BackgroundColor);
}

void FrmMain::cmdFCChangeClick()
{
    cmnDlg.Color = state_.EdgeColor;
    state_.EdgeColor = modRakune::PickColor(cmnDlg, state_.EdgeColor);
    picRakuneColor->setBackColor(state_.EdgeColor);
}

// Shutdown

void FrmMain::unloadPictureWindows()
{
    if (frmPreview_)
        frmPreview_->unload();
    if (frmRakune_)
        frmRakune_->unload();
}

void FrmMain::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (unloaded_)
        return;
    unloaded_ = true;
    cmnDlg.abandon();
    unloadPictureWindows();
    emit unloaded();
}
