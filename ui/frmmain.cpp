#include "ui/frmmain.h"

#include "decode/picturedecoder.h"
#include "export/bitmapwriter.h"
#include "ui/modrakune.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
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

// Marks a command in progress for as long as it is in scope (commands may nest).
class BusyScope
{
public:
    explicit BusyScope(int& depth)
        : depth_(depth)
    {
        ++depth_;
    }
    ~BusyScope() { --depth_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    int& depth_;
};

// Memory a loaded picture needs: the decoded image (at most 4 bytes per pixel) and picSrc; a
// run: picDest (which PixelBuffer shares) and the passes' working memory (under a byte).
constexpr std::int64_t kLoadBytesPerPixel = 8;
constexpr std::int64_t kRunBytesPerPixel = 5;

} // namespace

FrmMain::FrmMain(WorkingState& state)
    : QWidget(nullptr,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
    , cmdLoad(Button(this, "cmdLoad", QStringLiteral("元画像の読み込み")))
    , cmdRakune(Button(this, "cmdRakune", QStringLiteral("ラクネ開始")))
    , cmdSave(Button(this, "cmdSave", QStringLiteral("処理後画像の保存")))
    , Label1(Label(this, "Label1", QStringLiteral("背景色")))
    , picBackColor(Box(this, "picBackColor"))
    , cmdBCChange(Button(this, "cmdBCChange", QStringLiteral("変更")))
    , Label2(Label(this, "Label2", QStringLiteral("ラクネ色")))
    , picRakuneColor(Box(this, "picRakuneColor"))
    , cmdFCChange(Button(this, "cmdFCChange", QStringLiteral("変更")))
    , chkKadotori(new QCheckBox(QStringLiteral("角取りをする"), this))
    , picLogoSrc(Box(this, "picLogoSrc"))
    , picFormColor(Box(this, "picFormColor"))
    , picShowLogo(Box(this, "picShowLogo"))
    , Label3(Label(this, "Label3", QStringLiteral("© 2024 ラクネ制作チーム")))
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
    cmdLoad->setGeometry(8, 8, 129, 25);
    cmdRakune->setGeometry(8, 40, 129, 25);
    cmdSave->setGeometry(8, 72, 129, 25);
    cmdRakune->setEnabled(false);
    cmdSave->setEnabled(false);
    Label1->setGeometry(152, 8, 36, 12);
    picBackColor->setGeometry(152, 24, 25, 25);
    picBackColor->setBorder(true);
    picBackColor->setBackColor(kWhite);
    cmdBCChange->setGeometry(184, 24, 41, 25);
    Label2->setGeometry(152, 56, 33, 12);
    picRakuneColor->setGeometry(152, 72, 25, 25);
    picRakuneColor->setBorder(true);
    picRakuneColor->setBackColor(kWhite);
    cmdFCChange->setGeometry(184, 72, 41, 25);
    chkKadotori->setObjectName(QStringLiteral("chkKadotori"));
    chkKadotori->setGeometry(152, 108, 97, 20);
    chkKadotori->setChecked(true);

    // The logo picture (image over mask) and a strip of button face, both hidden; picShowLogo
    // receives their composition.
    picLogoSrc->setGeometry(0, 0, 127, 50);
    picLogoSrc->hide();
    QString error;
    if (!DecodePicture(
            QStringLiteral(":/rakune/logo.bmp"), buttonFace, picLogoSrc->surface(), &error))
        throw std::runtime_error("the logo picture is missing: " + error.toStdString());
    picLogoSrc->fitToPicture();
    picFormColor->setGeometry(8, 16, 127, 25);
    picFormColor->setBackColor(buttonFace);
    picFormColor->surface().resize(127, 25, buttonFace);
    picFormColor->hide();
    picShowLogo->setGeometry(8, 104, 127, 25);
    picShowLogo->setBackColor(buttonFace);
    picShowLogo->surface().resize(127, 25, buttonFace);

    Label3->setGeometry(0, 144, 233, 14);
    Label3->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameStyle(QFrame::HLine | QFrame::Plain);
    Line1->setGeometry(8, 136, 224, 1);

    setTabOrder(cmdLoad, cmdRakune);
    setTabOrder(cmdRakune, cmdSave);
    setTabOrder(cmdSave, cmdBCChange);
    setTabOrder(cmdBCChange, cmdFCChange);
    setTabOrder(cmdFCChange, chkKadotori);

    setAcceptDrops(true);
    installEventFilter(this);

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
            texts::kPreviewCaption, QStringLiteral("picSrc"), QSize(312, 213), QSize(153, 113));
        frmPreview_->setWindowIcon(QIcon(QStringLiteral(":/rakune/previewwindow.ico")));
        frmPreview_->setAcceptDrops(true);
        frmPreview_->installEventFilter(this);
    }
    return *frmPreview_;
}

ImageWindow& FrmMain::loadRakune()
{
    if (!frmRakune_) {
        frmRakune_ = std::make_unique<ImageWindow>(QStringLiteral("frmRakune"),
            texts::kRakuneCaption, QStringLiteral("picDest"), QSize(312, 213), QSize(129, 105));
        // No icon of its own: an empty one keeps the application's icon away.
        frmRakune_->setWindowIcon(QIcon());
    }
    return *frmRakune_;
}

void FrmMain::failureMessage(const QString& text)
{
    cmnDlg.MsgBox({ texts::kAppTitle, text, MessageRequest::Buttons::Ok, true });
}

// Load

void FrmMain::cmdLoadClick()
{
    const BusyScope inProgress(busy_);
    cmdRakune->setEnabled(false);
    cmdSave->setEnabled(false);
    cmnDlg.Flags = 4;
    cmnDlg.Filter = texts::kOpenFilter;
    cmnDlg.FilterIndex = 2;

    try {
        cmnDlg.ShowOpen();
    } catch (const std::exception&) {
        return; // Cancel: silent, the buttons stay as step 1 left them
    }
    loadChosenFile();
}

// The load command from the point where the open dialog has answered cmnDlg.FileName.
void FrmMain::loadChosenFile()
{
    ImageWindow* preview;
    try {
        preview = &loadPreview();
    } catch (const std::exception&) {
        return;
    }

    try {
        // A picture whose header already tells that it cannot be held is refused before the
        // decoder allocates anything.
        const QSize size = QImageReader(cmnDlg.FileName).size();
        if (size.isValid()
            && !modRakune::FitsInMemory(size.width(), size.height(), kLoadBytesPerPixel))
            throw std::runtime_error("picture too large for the available memory");
        // The decoder leaves picSrc untouched when it fails.
        if (!DecodePicture(cmnDlg.FileName, WindowBackground(), preview->box().surface()))
            throw std::runtime_error("decode");
        preview->box().fitToPicture();
        QCoreApplication::processEvents();
        if (unloaded_)
            return;
        modRakune::FitImageWindow(state_, *this, *preview, preview->box(), 20, 200);
        loadRakune().hide();
        preview->show();
        state_.BackgroundColor = preview->box().surface().getPixel(0, 0);
        picBackColor->setBackColor(state_.BackgroundColor);
        cmdRakune->setEnabled(true);
    } catch (const std::exception&) {
        if (!unloaded_)
            failureMessage(texts::kLoadFailed);
    }
}

// Drag and drop: one picture file dropped onto this window or the source window is loaded as the
// load command loads the file the open dialog returns. Ignored while cmdLoad is disabled (a run or
// the save command is in progress), while a load is in progress (its event round after decoding
// would run the dropped load nested inside it), and for anything but exactly one local file.

namespace {

QString DroppedFile(const QMimeData* data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1
        || !data->urls().first().isLocalFile())
        return {};
    return data->urls().first().toLocalFile();
}

} // namespace

bool FrmMain::eventFilter(QObject* watched, QEvent* event)
{
    const bool target = watched == this || (frmPreview_ && watched == frmPreview_.get());
    if (!target)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!unloaded_ && !busy() && cmdLoad->isEnabled()
            && !DroppedFile(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString path = DroppedFile(drop->mimeData());
        if (unloaded_ || busy() || !cmdLoad->isEnabled() || path.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        const BusyScope inProgress(busy_);
        cmdRakune->setEnabled(false);
        cmdSave->setEnabled(false);
        cmnDlg.FileName = path;
        loadChosenFile();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Start

void FrmMain::cmdRakuneClick()
{
    const BusyScope inProgress(busy_);
    const bool hadResult = cmdSave->isEnabled();
    cmdLoad->setEnabled(false);
    cmdRakune->setEnabled(false);
    cmdSave->setEnabled(false);
    const bool removeCorners = chkKadotori->checkState() != Qt::Unchecked;
    ImageWindow& rakune = loadRakune();
    const PictureSurface& picSrc = loadPreview().box().surface();
    PictureBox& picDest = rakune.box();

    // A picture whose result cannot be held is refused before anything changes: the result
    // window, the working state and the earlier result stay as they were. picDest and PixelBuffer
    // release their memory before they take the new size, so that memory counts as available.
    const std::uint64_t released = std::uint64_t(picDest.surface().width())
            * std::uint64_t(picDest.surface().height()) * sizeof(ColorValue)
        + state_.PixelBuffer.ownedBytes();
    if (!modRakune::FitsInMemory(picSrc.width(), picSrc.height(), kRunBytesPerPixel, released)) {
        failureMessage(texts::kRunFailed);
        cmdLoad->setEnabled(true);
        cmdRakune->setEnabled(true);
        cmdSave->setEnabled(hadResult);
        return;
    }

    bool completed = false;
    try {
        // Sizing picDest to the size it has changes nothing: the last result stays on show
        // until the passes overwrite it. PixelBuffer lets go of the old pixels first.
        if (picDest.surface().width() != picSrc.width()
            || picDest.surface().height() != picSrc.height()) {
            state_.PixelBuffer.release();
            picDest.surface().resize(picSrc.width(), picSrc.height(), picDest.backColor());
        }
        picDest.setBoxSize(picSrc.width(), picSrc.height());
        modRakune::FitImageWindow(state_, *this, rakune, picDest, 70, 250);
        rakune.show();
        state_.ImageHeight = picDest.surface().height();
        state_.ImageWidth = picDest.surface().width();
        // PixelBuffer is picDest's own pixels: the passes write the same colour into both at
        // every step, so one copy serves, and nothing reads PixelBuffer before the passes have
        // written all of it (the save command is disabled until the run ends).
        state_.PixelBuffer.viewOf(picDest.surface());

        DesktopHost host(
            rakune, [this] { return unloaded_; }, budget_);
        RunOutlinePasses(picSrc, picDest.surface(), state_.PixelBuffer, state_.colors(), host,
            removeCorners, &scratch_);
        picDest.surface().refresh();
        completed = true;
    } catch (const RunAbandoned&) {
        return; // the program is ending: leave the (hidden) windows alone
    } catch (const std::exception&) {
        // Typically a picture too large to hold a second time. No result to save: keep the
        // working state consistent with the (empty) buffer so nothing reads beyond it.
        state_.PixelBuffer.release();
        state_.ImageHeight = 0;
        state_.ImageWidth = 0;
    }
    rakune.setWindowTitle(texts::kRakuneCaption);
    if (!completed)
        failureMessage(texts::kRunFailed);
    cmdLoad->setEnabled(true);
    cmdRakune->setEnabled(true);
    cmdSave->setEnabled(completed);
}

// Save

void FrmMain::cmdSaveClick()
{
    cmdRakune->setEnabled(false);
    cmdLoad->setEnabled(false);
    cmdSave->setEnabled(false);
    cmnDlg.Filter = texts::kSaveFilter;
    cmnDlg.Flags = 4;
    cmnDlg.FilterIndex = 2;

    try {
        cmnDlg.ShowSave();
        QString path = cmnDlg.FileName;
        bool write = true;
        if (modRakune::FileExists(path)) {
            const QString question = path + QLatin1Char('\n') + texts::kExistsNotice
                + QStringLiteral("\n\n") + texts::kOverwrite;
            write = cmnDlg.MsgBox(
                        { texts::kOverwrite, question, MessageRequest::Buttons::YesNo, true })
                == MessageAnswer::Yes;
        }
        if (write) {
            // The writer replaces an existing file only once the new one is complete.
            setWindowTitle(texts::kSaving);
            try {
                SaveBitmap(state_, QFile::encodeName(path).toStdString());
            } catch (const std::exception&) {
                failureMessage(texts::kSaveFailed);
            }
            setWindowTitle(texts::kMainCaption);
        }
    } catch (const std::exception&) {
        // Cancel of the dialog: nothing written, the buttons come back.
    }
    cmdRakune->setEnabled(true);
    cmdLoad->setEnabled(true);
    cmdSave->setEnabled(true);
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
