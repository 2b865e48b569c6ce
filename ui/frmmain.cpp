// SPDX-License-Identifier: MIT
#include "ui/frmmain.h"

#include "core/passes/requestedoutline.h"
#include "decode/filename.h"
#include "decode/picturedecoder.h"
#include "decode/picturememory.h"
#include "decode/plainbitmap.h"
#include "export/bitmapwriter.h"
#include "export/outputfile.h"
#include "export/svgwriter.h"
#include "frames/outlinedframes.h"
#include "ui/colorbridge.h"
#include "ui/commandwork.h"
#include "ui/layout.h"
#include "ui/modrakune.h"
#include "ui/outlinesettings.h"
#include "ui/reasons.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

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

// What a run with the mask-based variants takes for each pixel of its result: the result (4, which
// PixelBuffer views), the shapes' mask, the grown mask, the distances (2) and the outline's mask,
// and the source's alpha words (4) for the alpha rule.
constexpr std::int64_t kExtrasRunBytesPerPixel = 13;

// Why a run of a width × height result is refused before it starts, with what it needs (whole
// megabytes, rounded up, so that the need never seems to fit).
QString RunMemoryReason(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel)
{
    const std::uint64_t bytes = PictureBytes(width, height, bytesPerPixel).value_or(0);
    return texts::kRunMemoryReason.arg(width).arg(height).arg((bytes + (1u << 20) - 1) >> 20);
}

// The result's size for `request` over `source`, larger by the grown margin on every side.
QSize GrownSize(const OutlineRequest& request, const PictureSurface& source, std::int64_t& width,
    std::int64_t& height)
{
    const std::int64_t margin = GrownMargin(request);
    width = std::int64_t(source.width()) + 2 * margin;
    height = std::int64_t(source.height()) + 2 * margin;
    if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max()
        || (margin > 0 && std::uint64_t(width) * std::uint64_t(height) > kMaxOutlinePixels))
        return {};
    return { int(width), int(height) };
}

// The errno value behind an exception where it carries one (the writer's, a thread's), else 0.
int ErrorNumberOf(const std::exception& e)
{
    if (const auto* output = dynamic_cast<const OutputFailure*>(&e))
        return output->errorNumber();
    if (const auto* system = dynamic_cast<const std::system_error*>(&e))
        if (system->code().category() == std::generic_category()
            || system->code().category() == std::system_category())
            return system->code().value();
    return 0;
}

// The source's alpha as the 0xAARRGGBB words the variants read (they read only the alpha), for
// the alpha rule; empty without it.
std::vector<std::uint32_t> AlphaWords(
    const OutlineRequest& request, const std::vector<std::uint8_t>& alpha)
{
    std::vector<std::uint32_t> argb;
    if (request.background.byAlpha) {
        argb.resize(alpha.size());
        for (std::size_t i = 0; i < alpha.size(); ++i)
            argb[i] = std::uint32_t(alpha[i]) << 24;
    }
    return argb;
}

// The outline of a request with extras, from the mask-based variants, composed into `result`
// (sized to the mask already): their progress texts go to the host's caption, with an event round
// at each. The colours are the request's, fixed for the run.
void DrawRequestedOutline(const OutlineRequest& request, const PictureSurface& source,
    const std::vector<std::uint8_t>& alpha, PictureSurface& result, PassHost& host)
{
    const std::vector<std::uint32_t> argb = AlphaWords(request, alpha);
    const OutlineMask mask = RequestedOutline(
        request, source, argb.empty() ? nullptr : argb.data(), [&host](std::string_view text) {
            host.setCaption(text);
            host.processEvents();
        });
    // A round between the mask and its composition, each a sweep of its own, when one is due.
    if (host.takeQuietPoints(1) == 0)
        host.processEvents();
    ComposeOutline(mask, source.data(), std::size_t(source.width()), OpaquePaint(request, source),
        result.data(), std::size_t(result.width()));
    result.markChanged({ 0, 0, result.width(), result.height() });
}

} // namespace

// Drag and drop, and paste: one picture file dropped onto this window or the source window (or
// pasted there) is loaded as the load command loads the file the open dialog returns; a pasted
// picture likewise. Ignored while cmdLoad is disabled (a run or the save command is in progress),
// while a load is in progress (its event round after decoding would run the new load nested
// inside it), and for anything but exactly one local file or a picture.

namespace {

// The memory a command may count on: a test's figure when it set one.
std::optional<std::uint64_t> MemoryAvailable(std::optional<std::uint64_t> testing)
{
    return testing ? testing : AvailableMemory();
}

QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1
        || !data->urls().first().isLocalFile())
        return {};
    return FileNameOfUrl(data->urls().first());
}

// The picture of `image` over `backdrop` into `picture`, and its alpha into `alpha` (255 for a
// picture without transparency), for the alpha rule of the outline settings. False with the
// reason when it cannot be held; both stay as they were then.
bool ImageWithAlpha(const QImage& image, ColorValue backdrop, PictureSurface& picture,
    std::vector<std::uint8_t>& alpha, QString& reason)
{
    try {
        std::vector<std::uint8_t> plane(
            std::size_t(image.width()) * std::size_t(image.height()), std::uint8_t(255));
        if (image.hasAlphaChannel()) {
            const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
            if (argb.isNull())
                throw std::bad_alloc();
            for (int y = 0; y < argb.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
                for (int x = 0; x < argb.width(); ++x)
                    plane[std::size_t(y) * std::size_t(argb.width()) + std::size_t(x)]
                        = std::uint8_t(qAlpha(row[x]));
            }
        }
        ImageToSurface(image, backdrop, picture);
        alpha = std::move(plane);
        return true;
    } catch (const std::length_error& e) {
        reason = QString::fromStdString(e.what());
    } catch (const std::bad_alloc&) {
        reason = NotEnoughMemoryFor(image.width(), image.height());
    }
    return false;
}

// Whether the file at `path` is a GIF of more than one frame whose structure reads whole, as the
// frames save needs it.
bool IsAnimatedGif(const QString& path)
{
    QFile file;
    if (!OpenPictureFile(path, file))
        return false;
    unsigned char start[6] = {};
    if (::pread(file.handle(), start, sizeof start, 0) != sizeof start
        || !GifFrames::HasSignature(start, sizeof start))
        return false;
    GifFrames frames(file.handle());
    std::string why;
    return frames.scan(kMaxOutlinePixels, &why) && frames.frameCount() > 1;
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
    , mnuMain(new QMenu(this))
    , actSettings(new QAction(texts::kSettingsEntry, this))
    , actDefaults(new QAction(texts::kSettingsDefaults, this))
    , actCutPath(new QAction(texts::kCutPathEntry, this))
    , actCutPathSmooth(new QAction(texts::kCutPathSmoothEntry, this))
    , actFrames(new QAction(texts::kFramesEntry, this))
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

    mnuMain->setObjectName(QStringLiteral("mnuMain"));
    actSettings->setObjectName(QStringLiteral("actSettings"));
    actDefaults->setObjectName(QStringLiteral("actDefaults"));
    // Checked while the settings differ from the defaults, with a tip that says so: the window's
    // own caption stays as it is.
    actSettings->setCheckable(true);
    mnuMain->setToolTipsVisible(true);
    mnuMain->addAction(actSettings);
    mnuMain->addAction(actDefaults);
    actCutPath->setObjectName(QStringLiteral("actCutPath"));
    actCutPathSmooth->setObjectName(QStringLiteral("actCutPathSmooth"));
    actFrames->setObjectName(QStringLiteral("actFrames"));
    mnuMain->addSeparator();
    mnuMain->addAction(actCutPath);
    mnuMain->addAction(actCutPathSmooth);
    mnuMain->addAction(actFrames);
    setSettingsCommands();
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](QPoint at) {
        setSettingsCommands();
        mnuMain->popup(mapToGlobal(at));
    });
    // A checkable entry toggles when chosen; the check shows the model's state, not the click.
    connect(actSettings, &QAction::triggered, this, &FrmMain::showOutlineSettings);
    connect(actDefaults, &QAction::triggered, this, &FrmMain::resetOutlineSettings);
    connect(actCutPath, &QAction::triggered, this, [this] { saveCutPath(false); });
    connect(actCutPathSmooth, &QAction::triggered, this, [this] { saveCutPath(true); });
    connect(actFrames, &QAction::triggered, this, &FrmMain::saveFrames);

    connect(cmdLoad, &QPushButton::clicked, this, &FrmMain::cmdLoadClick);
    connect(cmdRakune, &QPushButton::clicked, this, &FrmMain::cmdRakuneClick);
    connect(cmdSave, &QPushButton::clicked, this, &FrmMain::cmdSaveClick);
    connect(cmdBCChange, &QPushButton::clicked, this, &FrmMain::cmdBCChangeClick);
    connect(cmdFCChange, &QPushButton::clicked, this, &FrmMain::cmdFCChangeClick);
}

FrmMain::~FrmMain()
{
    // PixelBuffer lives on in the working state; the pixels it shares go with the model.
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
        frmPreview_->box().showSurface(model_.sharedSource());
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
        frmRakune_->box().showSurface(model_.sharedResult());
        connectPictureWindow(*frmRakune_);
        connect(frmRakune_.get(), &ImageWindow::copyRequested, this, &FrmMain::copyResult);
        setPictureCommands();
    }
    return *frmRakune_;
}

void FrmMain::setCommands(Commands step)
{
    const auto apply = [](std::initializer_list<std::pair<QPushButton*, bool>> changes) {
        for (const auto& [button, enabled] : changes)
            button->setEnabled(enabled);
    };
    const bool load = model_.mayLoad();
    const bool start = model_.mayStart();
    const bool save = model_.maySave();
    switch (step) {
    case Commands::Loading:
        apply({ { cmdRakune, start }, { cmdSave, save } });
        break;
    case Commands::Loaded:
        apply({ { cmdRakune, start } });
        break;
    case Commands::Running:
    case Commands::RunEnded:
        apply({ { cmdLoad, load }, { cmdRakune, start }, { cmdSave, save } });
        break;
    case Commands::Saving:
    case Commands::SaveEnded:
        apply({ { cmdRakune, start }, { cmdLoad, load }, { cmdSave, save } });
        break;
    }
    setPictureCommands();
    setSettingsCommands();
}

void FrmMain::setSettingsCommands()
{
    const bool changed = model_.outlineSettings().Changed();
    const bool may = model_.maySetOutline();
    actSettings->setText(changed ? texts::kSettingsChanged : texts::kSettingsEntry);
    actSettings->setToolTip(changed ? texts::kSettingsChangedTip : QString());
    actSettings->setChecked(changed);
    actSettings->setEnabled(may);
    actDefaults->setEnabled(may && changed);
    // The menu's saves, as the save command: with nothing else in progress.
    const bool free = model_.idle() && !model_.ending();
    actCutPath->setEnabled(free && model_.maySave());
    actCutPathSmooth->setEnabled(free && model_.maySave());
    actFrames->setEnabled(free && model_.mayStart() && !animationFile_.isEmpty());
}

void FrmMain::setPictureCommands()
{
    const bool copies = hasResultToCopy();
    // Asked only once the source window exists: on X11 it asks the clipboard's owner.
    const bool pastes = frmPreview_ && model_.takesPicture()
        && HoldsPicture(QGuiApplication::clipboard()->mimeData());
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
    // Refused while a command is in progress (a program's call can come inside one): its event
    // rounds would otherwise run a second load nested inside it.
    if (!model_.idle())
        return;
    const auto inProgress = model_.begin(DesktopModel::Command::Loading, [this] {
        setPictureCommands();
        setSettingsCommands();
    });
    model_.pictureLeaving();
    animationFile_.clear();
    setCommands(Commands::Loading);
    cmnDlg.Flags = kFileFlagHideReadOnly;
    cmnDlg.Filter = texts::kOpenFilter;
    cmnDlg.FilterIndex = 2;

    // Cancel, and a failure of the dialog, end silently: the buttons stay as step 1 left them.
    try {
        if (cmnDlg.ShowOpen() == DialogOutcome::Cancelled)
            return;
    } catch (const std::exception&) {
        return;
    }
    loadChosenFile(cmnDlg.FileName);
}

bool FrmMain::loadFile(const QString& path)
{
    if (!model_.idle())
        return false;
    return loadChosenFile(path);
}

bool FrmMain::loadChosenFile(const QString& path)
{
    if (model_.ending() || !model_.mayLoad())
        return false;
    // The path is the last one chosen, as after the open dialog: the save dialog offers it.
    cmnDlg.FileName = path;
    const ColorValue backdrop = WindowBackground();
    // The decoding thread gets its own copies: nothing it reads can change under it.
    const std::optional<std::uint64_t> testing = memoryForTesting_;
    const bool keepAlpha = model_.outlineSettings().values.background.byAlpha;
    std::vector<std::uint8_t> alpha;
    bool animated = false;
    const bool loaded = loadPicture(path,
        [path, backdrop, testing, keepAlpha, &alpha, &animated](
            PictureSurface& picSrc, QString& reason, ReadFailure& failure) {
            animated = IsAnimatedGif(path);
            // A picture whose header already tells that it cannot be held is refused before the
            // decoder allocates anything.
            const QSize size = PictureHeaderSize(path);
            if (size.isValid()
                && !FitsInMemory(
                    size.width(), size.height(), kLoadBytesPerPixel, MemoryAvailable(testing))) {
                reason = NotEnoughMemoryFor(size.width(), size.height());
                return false;
            }
            if (!keepAlpha)
                return DecodePicture(path, backdrop, picSrc, &reason, &failure);
            QImage image;
            return ReadPictureImage(path, image, &reason, &failure)
                && ImageWithAlpha(image, backdrop, picSrc, alpha, reason);
        });
    if (loaded) {
        model_.setSourceAlpha(std::move(alpha));
        if (animated)
            animationFile_ = path;
        setSettingsCommands();
    }
    return loaded;
}

bool FrmMain::loadImage(const QImage& image)
{
    if (!model_.takesPicture())
        return false;
    const ColorValue backdrop = WindowBackground();
    const std::optional<std::uint64_t> testing = memoryForTesting_;
    const bool keepAlpha = model_.outlineSettings().values.background.byAlpha;
    std::vector<std::uint8_t> alpha;
    const bool loaded = loadPicture({},
        [&image, backdrop, testing, keepAlpha, &alpha](
            PictureSurface& picSrc, QString& reason, ReadFailure&) {
            if (image.isNull()) {
                reason = QStringLiteral("no picture Qt can read");
                return false;
            }
            if (!WithinReadLimits(image.width(), image.height())) {
                reason = TooLargeToRead(image.width(), image.height());
                return false;
            }
            if (!FitsInMemory(
                    image.width(), image.height(), kLoadBytesPerPixel, MemoryAvailable(testing))) {
                reason = NotEnoughMemoryFor(image.width(), image.height());
                return false;
            }
            if (keepAlpha)
                return ImageWithAlpha(image, backdrop, picSrc, alpha, reason);
            try {
                ImageToSurface(image, backdrop, picSrc);
            } catch (const std::bad_alloc&) {
                reason = NotEnoughMemoryFor(image.width(), image.height());
                return false;
            }
            return true;
        });
    if (loaded)
        model_.setSourceAlpha(std::move(alpha));
    return loaded;
}

bool FrmMain::loadPicture(
    const QString& file, const std::function<bool(PictureSurface&, QString&, ReadFailure&)>& decode)
{
    const auto inProgress = model_.begin(DesktopModel::Command::Loading, [this] {
        setPictureCommands();
        setSettingsCommands();
    });
    model_.pictureLeaving();
    animationFile_.clear();
    setCommands(Commands::Loading);

    ImageWindow* preview;
    try {
        preview = &loadPreview();
    } catch (const std::exception&) {
        return false;
    }

    QString reason;
    ReadFailure failure;
    // The user's input made while the picture is decoded, handed on once the load has ended.
    std::optional<HeldInput> meanwhile;
    // A large picture of a new size gets its result picture beside the same event rounds
    // (ClearsResultAhead), where memory is to spare, for the next start to take. The worker
    // reads only these copies.
    ClearedResult cleared;
    const Size resultSize = model_.result().size();
    const std::optional<std::uint64_t> testing = memoryForTesting_;
    try {
        // Decoded beside the event rounds into a picture of its own: picSrc keeps the earlier
        // picture until the new one is complete, and keeps it when decoding fails. The input is
        // taken while the start and save buttons are still disabled, so that a click on them then
        // does nothing, as they looked; a click on the load button, which stays enabled, starts
        // the next load once this one has ended.
        PictureSurface decoded;
        bool ok = false;
        const auto decodingEnded = [&] {
            if (!model_.ending())
                meanwhile.emplace();
        };
        // The result box's colour, as a new result window would take it (the start command
        // clears again should it differ by then).
        cleared.color = frmRakune_ ? frmRakune_->box().backColor()
                                   : FromQColor(QApplication::palette().color(QPalette::Base));
        try {
            RunBesideEvents([&] {
                if (workHook_)
                    workHook_(CommandWork::Decode);
                ok = decode(decoded, reason, failure);
                const std::int32_t w = decoded.width(), h = decoded.height();
                if (ok && decoded.size() != resultSize && ClearsResultAhead(w, h)
                    && FitsInMemory(w, h, kRunBytesPerPixel, MemoryAvailable(testing))) {
                    try {
                        cleared.picture.resizeForOverwrite(w, h);
                        FillInParallel(
                            cleared.picture.data(), std::size_t(w) * std::size_t(h), cleared.color);
                        PrepareScratch(scratch_, w, h); // no start runs meanwhile
                    } catch (const std::bad_alloc&) {
                        cleared.picture = PictureSurface(); // the start command sizes it then
                    }
                }
            });
        } catch (const std::exception&) {
            decodingEnded();
            throw;
        }
        decodingEnded();
        if (model_.ending())
            return false;
        if (!ok)
            throw std::runtime_error("decode");
        model_.source().takePicture(std::move(decoded));
        reason.clear();
        preview->box().fitToPicture();
        // The picture is painted before the window is fitted to it; a click made meanwhile
        // waits until the load has ended, as it would on one thread.
        ProcessEventsLeavingInput();
        if (model_.ending())
            return false;
        modRakune::FitImageWindow(state_, *this, *preview, preview->box(),
            layout::kPreviewOffset.x(), layout::kPreviewOffset.y());
        preview->setScrollPosition({ 0, 0 }); // a new picture is seen from its top-left corner
        loadRakune().hide();
        clearedResult_ = std::move(cleared); // one made for an earlier picture goes
        preview->showRestored();
        state_.BackgroundColor = OutlineRequest().PickBackground(model_.source());
        picBackColor->setBackColor(state_.BackgroundColor);
        model_.pictureLoaded();
        setCommands(Commands::Loaded);
        return true;
    } catch (const std::exception&) {
        // A click made while the picture was decoded is handled after the message, not lost
        // under it.
        if (!model_.ending())
            failureMessage(
                texts::kLoadFailed, FailureDetail(file, JapaneseReason(reason, failure)));
        return false;
    }
}

// Clipboard

bool FrmMain::hasResultToCopy() const
{
    // What could be saved can be copied: the result of a completed run, on show.
    return model_.mayCopyResult() && frmRakune_ && frmRakune_->isVisible();
}

void FrmMain::copyResult()
{
    if (!hasResultToCopy())
        return;
    QGuiApplication::clipboard()->setImage(
        ImageView(model_.result()).convertToFormat(QImage::Format_RGB32));
}

void FrmMain::pastePicture()
{
    if (!model_.takesPicture())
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
                w == frmPreview_.get() ? modRakune::PictureWindow::Source
                                       : modRakune::PictureWindow::Result);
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
        if (model_.takesPicture() && (drag->possibleActions() & Qt::CopyAction)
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
        if (!model_.takesPicture() || !(drop->possibleActions() & Qt::CopyAction)
            || path.isEmpty()) {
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
    // Also a call that comes while the button is disabled, from inside a load or a save (whose
    // writer holds the result), does nothing.
    if (!model_.mayStart())
        return;
    auto running = model_.begin(DesktopModel::Command::Running, [this] {
        setPictureCommands();
        setSettingsCommands();
    });
    setCommands(Commands::Running);
    // The colours as they are now (the passes read them afresh from the working state at every
    // use) and the corner switch, which is read once.
    // The outline settings, read once: with any of them the mask-based variants draw the run, with
    // the colours as they are now.
    const OutlineRequest request = currentRequest();
    const bool extras = request.UsesExtras();
    ImageWindow& rakune = loadRakune();
    const PictureSurface& picSrc = model_.source();
    PictureBox& picDest = rakune.box();
    std::int64_t wanted[2] = {};
    const QSize size = GrownSize(request, picSrc, wanted[0], wanted[1]);

    // A picture whose result cannot be held is refused before anything changes: the result
    // window, the working state and the earlier result stay as they were. picDest and PixelBuffer
    // release their memory before they take the new size, so that memory counts as available.
    // So is a run by the alpha rule of a picture whose alpha was not kept when it was loaded.
    const std::int64_t perPixel = extras ? kExtrasRunBytesPerPixel : kRunBytesPerPixel;
    const Size resultSize { .width = size.width(), .height = size.height() };
    const bool takesCleared
        = clearedResult_.picture.size() == resultSize && picDest.surface().size() != resultSize;
    const std::uint64_t released = std::uint64_t(picDest.surface().width())
            * std::uint64_t(picDest.surface().height()) * sizeof(ColorValue)
        + state_.PixelBuffer.ownedBytes()
        + (takesCleared
                ? std::uint64_t(size.width()) * std::uint64_t(size.height()) * sizeof(ColorValue)
                : 0);
    QString refused;
    if (request.background.byAlpha && model_.sourceAlpha().empty())
        refused = texts::kAlphaNotKept;
    else if (!size.isValid())
        refused = JapaneseReason(QStringLiteral("a %1 × %2 picture is too large for this outline")
                                     .arg(wanted[0])
                                     .arg(wanted[1]));
    else if (!FitsInMemory(size.width(), size.height(), perPixel,
                 MemoryAvailable(memoryForTesting_), released))
        refused = RunMemoryReason(size.width(), size.height(), perPixel);
    if (!refused.isEmpty()) {
        failureMessage(texts::kRunFailed, FailureDetail({}, refused));
        running.end();
        setCommands(Commands::RunEnded);
        return;
    }
    model_.setResultComplete(false); // from here on the earlier result is overwritten

    bool completed = false;
    QString reason;
    try {
        // Sizing picDest to the size it has changes nothing: the last result stays on show
        // until the passes overwrite it. PixelBuffer lets go of the old pixels first. A new size
        // comes only after a load, with the result window hidden: its fresh picture is cleared
        // once the window is shown, beside the event rounds, since the first touch of a large
        // picture's memory is slow, unless the load has cleared one already (ClearsResultAhead).
        // Until then the empty box shows the same background colour.
        PictureSurface fresh;
        bool clear = false;
        if (picDest.surface().size() != resultSize) {
            state_.PixelBuffer.release();
            picDest.surface().resize(0, 0);
            if (takesCleared) {
                fresh = std::move(clearedResult_.picture);
                clear = clearedResult_.color != picDest.backColor();
            } else {
                fresh.resizeForOverwrite(size.width(), size.height());
                clear = true;
            }
        }
        picDest.setBoxSize(size.width(), size.height());
        setPictureCommands(); // the zoom's limit follows the picture's size
        modRakune::FitImageWindow(
            state_, *this, rakune, picDest, layout::kRakuneOffset.x(), layout::kRakuneOffset.y());
        rakune.showRestored();
        rakune.setScrollPosition(loadPreview().scrollPosition()); // in step with the source
        if (!fresh.isNull()) {
            const ColorValue back = picDest.backColor();
            if (clear) {
                RunBesideEvents([&] {
                    if (workHook_)
                        workHook_(CommandWork::SizeResult);
                    FillInParallel(fresh.data(),
                        std::size_t(fresh.width()) * std::size_t(fresh.height()), back);
                });
            } else {
                ProcessEventsLeavingInput(); // the window appears, as in the wait for a clearing
            }
            if (model_.ending())
                return; // the program is ending, as at an event round of the passes
            picDest.surface().takePicture(std::move(fresh));
        }
        state_.ImageHeight = picDest.surface().height();
        state_.ImageWidth = picDest.surface().width();
        // PixelBuffer is picDest's own pixels: the passes write the same colour into both at
        // every step, so one copy serves, and nothing reads PixelBuffer before the passes have
        // written all of it (the save command is disabled until the run ends).
        state_.PixelBuffer.viewOf(picDest.surface());

        // The variants' work is not the passes': it learns nothing of their speeds, nor they of it.
        PassSpeeds variantSpeeds;
        DesktopHost host(
            rakune, [this] { return model_.ending(); }, extras ? variantSpeeds : learnedSpeeds_,
            budget_);
        if (!extras)
            RunRequestedPasses(request, state_.colors(), picSrc, picDest.surface(),
                state_.PixelBuffer, host, &scratch_);
        else
            DrawRequestedOutline(request, picSrc, model_.sourceAlpha(), picDest.surface(), host);
        picDest.surface().refresh();
        completed = true;
    } catch (const RunAbandoned&) {
        return; // the program is ending: leave the (hidden) windows alone
    } catch (const std::exception& e) {
        // Typically a picture too large to hold a second time. No result to save: keep the
        // working state consistent with the (empty) buffer so nothing reads beyond it.
        reason = dynamic_cast<const std::bad_alloc*>(&e)
            ? JapaneseReason(NotEnoughMemoryFor(picSrc.width(), picSrc.height()))
            : JapaneseSystemReason(ReasonOf(e), ErrorNumberOf(e));
        state_.PixelBuffer.release();
        state_.ImageHeight = 0;
        state_.ImageWidth = 0;
    }
    rakune.setWindowTitle(texts::kRakuneCaption);
    if (completed)
        runRequest_ = request;
    if (!completed)
        failureMessage(texts::kRunFailed, FailureDetail({}, reason));
    model_.setResultComplete(completed);
    running.end();
    setCommands(Commands::RunEnded);
}

// Save

void FrmMain::cmdSaveClick()
{
    if (!model_.maySave())
        return;
    auto saving = model_.begin(DesktopModel::Command::Saving, [this] {
        setPictureCommands();
        setSettingsCommands();
    });
    // The user's input made while the file is written, handed on once the save has ended.
    std::optional<HeldInput> meanwhile;
    setCommands(Commands::Saving);
    cmnDlg.Filter = texts::kSaveFilter;
    cmnDlg.Flags = kFileFlagHideReadOnly;
    cmnDlg.FilterIndex = 2;

    try {
        const bool chosen = cmnDlg.ShowSave() == DialogOutcome::Chosen;
        QString path = cmnDlg.FileName;
        bool write = chosen; // a cancel writes nothing and ends as a save does
        if (chosen && modRakune::FileExists(path)) {
            const QString question = QtFileName(path) + QLatin1Char('\n') + texts::kExistsNotice
                + QStringLiteral("\n\n") + texts::kOverwrite;
            write = cmnDlg.MsgBox(
                        { texts::kOverwrite, question, MessageRequest::Buttons::YesNo, true, {} })
                == MessageAnswer::Yes;
        }
        if (write) {
            // The writer replaces an existing file only once the new one is complete.
            // Written beside the event rounds, so the caption is on show meanwhile. The writer
            // holds the result (PixelBuffer's pixels): it stays alive and unchanged until the
            // write has returned, whatever is handled meanwhile.
            setWindowTitle(texts::kSaving);
            const std::string file = EncodeFileName(path).toStdString();
            std::optional<QString> failed;
            try {
                RunBesideEvents([&, result = model_.holdResult()] {
                    if (workHook_)
                        workHook_(CommandWork::Write);
                    SaveBitmap(result->pixels(), file);
                });
            } catch (const std::exception& e) {
                failed = JapaneseSystemReason(ReasonOf(e), ErrorNumberOf(e));
            }
            // Taken while the command buttons are still disabled, so that a click on one of them
            // meanwhile does nothing, as it looked; a colour click comes after the failure
            // message, if any, instead of being lost under it.
            if (!model_.ending())
                meanwhile.emplace();
            if (failed && !model_.ending())
                failureMessage(texts::kSaveFailed, FailureDetail(path, *failed));
            if (model_.ending())
                return; // the program is ending: the file is complete or not there at all
            setWindowTitle(texts::kMainCaption);
        }
    } catch (const std::exception&) {
        // A failure of the dialog: nothing written, the buttons come back, as after a cancel.
    }
    saving.end();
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

// Outline settings

void FrmMain::showOutlineSettings()
{
    setSettingsCommands(); // the entry's check follows the model again after the click
    if (!model_.maySetOutline() || settingsDialog_)
        return;
    auto* dialog = new OutlineSettingsDialog(model_.outlineSettings(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Modal to every window of the program, so that no command starts while it is open; shown
    // rather than run in a loop of its own, so that nothing waits nested inside it.
    dialog->setWindowModality(Qt::ApplicationModal);
    // Accepted during a run that a program's call started meanwhile, the settings are kept for
    // the next run: the run in progress copied its own when it began.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        if (model_.ending())
            return;
        model_.setOutlineSettings(dialog->settings());
        setSettingsCommands();
    });
    settingsDialog_ = dialog;
    dialog->show();
}

void FrmMain::resetOutlineSettings()
{
    if (!model_.maySetOutline())
        return;
    model_.setOutlineSettings({});
    setSettingsCommands();
}

// The menu's saves

OutlineRequest FrmMain::currentRequest() const
{
    OutlineRequest request;
    request.background.color = state_.BackgroundColor;
    request.edge = state_.EdgeColor;
    request.removeCorners = chkKadotori->checkState() != Qt::Unchecked;
    model_.outlineSettings().Apply(request);
    return request;
}

bool FrmMain::askSaveName(const QString& filter, QString& path)
{
    cmnDlg.Filter = filter;
    cmnDlg.Flags = kFileFlagHideReadOnly;
    cmnDlg.FilterIndex = 2;
    if (cmnDlg.ShowSave() != DialogOutcome::Chosen)
        return false;
    path = cmnDlg.FileName;
    if (!modRakune::FileExists(path))
        return true;
    const QString question = QtFileName(path) + QLatin1Char('\n') + texts::kExistsNotice
        + QStringLiteral("\n\n") + texts::kOverwrite;
    return cmnDlg.MsgBox({ texts::kOverwrite, question, MessageRequest::Buttons::YesNo, true, {} })
        == MessageAnswer::Yes;
}

bool FrmMain::writeBesideEvents(const QString& path, CommandWork work,
    const std::function<void()>& write, std::optional<HeldInput>& meanwhile)
{
    setWindowTitle(texts::kSaving);
    std::optional<QString> failed;
    try {
        RunBesideEvents([&] {
            if (workHook_)
                workHook_(work);
            write();
        });
    } catch (const std::bad_alloc&) {
        failed
            = JapaneseReason(NotEnoughMemoryFor(model_.source().width(), model_.source().height()));
    } catch (const std::length_error&) {
        failed = JapaneseReason(QStringLiteral("a %1 × %2 picture is too large for this outline")
                                    .arg(model_.source().width())
                                    .arg(model_.source().height()));
    } catch (const std::exception& e) {
        failed = JapaneseSystemReason(ReasonOf(e), ErrorNumberOf(e));
    }
    framesProgress_ = false;
    // As in the save command: input made meanwhile comes after the failure message, if any.
    if (!model_.ending())
        meanwhile.emplace();
    if (failed && !model_.ending())
        failureMessage(texts::kSaveFailed, FailureDetail(path, *failed));
    if (model_.ending())
        return false;
    setWindowTitle(texts::kMainCaption);
    return true;
}

void FrmMain::saveFromMenu(
    const QString& filter, const std::function<std::function<void()>(const QString&)>& prepare)
{
    auto saving = model_.begin(DesktopModel::Command::Saving, [this] {
        setPictureCommands();
        setSettingsCommands();
    });
    // The user's input made while the file is written, handed on once the save has ended.
    std::optional<HeldInput> meanwhile;
    setCommands(Commands::Saving);
    try {
        QString path;
        if (askSaveName(filter, path)
            && !writeBesideEvents(path, CommandWork::Write, prepare(path), meanwhile))
            return; // the program is ending: the file is complete or not there at all
    } catch (const std::exception&) {
        // A failure of the dialog: nothing written, as after a cancel.
    }
    saving.end();
    setCommands(Commands::SaveEnded);
}

void FrmMain::saveCutPath(bool smooth)
{
    setSettingsCommands();
    if (!model_.idle() || !model_.maySave())
        return;
    saveFromMenu(texts::kCutPathFilter, [this, smooth](const QString& path) {
        // The traced route of rakune-cli --svg: the region of the run's request over the picture
        // it outlined (which no load changes while this waits), and the run's edge colour as the
        // fill.
        return [file = EncodeFileName(path).toStdString(), request = runRequest_,
                   source = &model_.source(), alpha = &model_.sourceAlpha(), smooth] {
            const std::vector<std::uint32_t> argb = AlphaWords(request, *alpha);
            const OutlineMask region
                = RequestedRegion(request, *source, argb.empty() ? nullptr : argb.data());
            OutputFile out(file);
            const SvgSettings settings { .smooth = smooth, .fill = request.edge };
            WriteOutlineSvg(region.outline.data(), region.width, region.height, settings, out);
            out.commit();
        };
    });
}

void FrmMain::saveFrames()
{
    setSettingsCommands();
    if (!model_.idle() || !model_.mayStart() || animationFile_.isEmpty())
        return;
    saveFromMenu(texts::kFramesFilter, [this](const QString& path) {
        framesProgress_ = true;
        const QPointer<FrmMain> self(this);
        // The caption counts the frames; each count comes queued from the writer's thread.
        const auto shown = [self](std::int32_t done, std::int32_t count) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, done, count] {
                    if (self && self->framesProgress_)
                        self->setWindowTitle(texts::kSavingFrames.arg(done).arg(count));
                },
                Qt::QueuedConnection);
        };
        // The request as a run would make it now, and the file read afresh: the frames are
        // rakune-cli --frames' own (frames/outlinedframes.h).
        return [file = EncodeFileName(path).toStdString(), request = currentRequest(),
                   input = animationFile_, shown] {
            QFile in;
            QString reason;
            ReadFailure failure;
            if (!OpenPictureFile(input, in, &reason, &failure))
                throw std::runtime_error(JapaneseReason(reason, failure).toStdString());
            GifFrames frames(in.handle());
            std::string why;
            if (!frames.scan(kMaxOutlinePixels, &why))
                throw std::runtime_error(why);
            OutputFile out(file);
            const std::int32_t count = frames.frameCount();
            std::int32_t current = 0;
            // The frame in progress, told once at its first progress text.
            const auto progress = [&](std::string_view) {
                if (frames.composed() != current)
                    shown(current = frames.composed(), count);
            };
            if (!WriteOutlinedGif(frames, request, out, progress, {}, &why))
                throw std::runtime_error(why);
            out.commit();
        };
    });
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
    if (model_.ending())
        return;
    model_.end();
    cmnDlg.abandon();
    if (settingsDialog_)
        settingsDialog_->reject();
    unloadPictureWindows();
    emit unloaded();
}
