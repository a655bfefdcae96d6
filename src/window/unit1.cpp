#include "window/unit1.h"

#include "catalog/database.h"
#include "conversion/wav_conversion.h"
#include "platform/error_report.h"
#include "platform/file_names.h"
#include "platform/files.h"
#include "reading/file_ext.h"
#include "reading/messages.h"
#include "reading/readers.h"
#include "waveform/trace.h"
#include "window/archive/archive_window.h"
#include "window/placement.h"
#include "window/waveform/waveform_window.h"
#include "window/whole_read.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <optional>
#include <utility>

namespace {
kelvane::ReadState state;
}

kelvane::ReadState& READSTATE = state;
T_OWF_HEADER& OWF_HDR = state.OWF_HDR;
T_WAV_HEADER& WAV_HDR = state.WAV_HDR;
std::int16_t* const DATABUFFER = state.DATABUFFER.data();
std::int32_t& MAXDATA = state.MAXDATA;
double& ADCRATE = state.ADCRATE;
float& UNITSPERCOUNT = state.UNITSPERCOUNT;
bool READBREAK = false;
QString SINPUTFILENAME;
QString SOUTPUTFILENAME;

namespace {

using kelvane::platform::FileDialogKind;

// Work between two visits to the event queue during a listing, so that a click
// or a key is handled promptly while the lines go out in few, large appends.
constexpr qint64 LISTING_SLICE_NS = 8'000'000;

constexpr int MEMO_RIGHT_GAP = 15;
constexpr int MEMO_BOTTOM_GAP = 16;

QPushButton* makeButton(QWidget* parent, const char* text, int left) {
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setGeometry(left, 8, 75, 25);
    return button;
}

QLabel* makeLabel(QWidget* parent, const char* text, int left, int top, int width) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setGeometry(left, top, width, 15);
    return label;
}

QLineEdit* makeEdit(QWidget* parent, int top) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(16, top, 560, 23);
    return edit;
}

} // namespace

TForm1::TForm1(kelvane::platform::Dialogs& dialogs, QWidget* parent)
    : QWidget(parent), OpenDialog1(dialogs, this, FileDialogKind::Open),
      SaveDialog1(dialogs, this, FileDialogKind::Save), dialogs_(dialogs),
      slice_(LISTING_SLICE_NS) {
    setWindowTitle(QStringLiteral("Kelvane"));
    setGeometry(556, 197, 591, 390);
    const QScreen* screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(kelvane::placeWithin(geometry(), screen->availableGeometry()));
    kelvane::keepFrameOnScreen(this, false);
    // The layout is in pixels; a pixel-sized font keeps the texts inside their controls.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    btFileSelect = makeButton(this, "Select File", 16);
    btRead = makeButton(this, "Read", 120);
    ebInput = makeEdit(this, 56);
    btConvert = makeButton(this, "Convert", 224);
    btWaveform = makeButton(this, "Waveform", 320);
    btWaveform->setEnabled(false); // until a read has taken samples

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(16, 128, 560, 246);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setTabChangesFocus(true);
    Memo1->setToolTip(QStringLiteral("Press any key or click to stop"));
    Memo1->setPlainText(QStringLiteral("Memo1"));
    Memo1->installEventFilter(this);
    Memo1->viewport()->installEventFilter(this);

    ebOutput = makeEdit(this, 96);

    lbADCmult = new QListWidget(this);
    lbADCmult->setGeometry(496, 8, 76, 20);
    lbADCmult->setSelectionMode(QAbstractItemView::SingleSelection);
    lbADCmult->setUniformItemSizes(true);
    for (int multiplier : kelvane::conversion::MULTIPLIERS) {
        auto* item = new QListWidgetItem(QString::number(multiplier), lbADCmult);
        item->setSizeHint(QSize(0, 15));
    }
    lbADCmult->setCurrentRow(5);
    lbADCmult->scrollToItem(lbADCmult->item(5), QAbstractItemView::PositionAtTop);
    // One item is always selected: a Ctrl+click on it does not leave the list empty.
    connect(lbADCmult, &QListWidget::itemSelectionChanged, this, [this] {
        if (lbADCmult->selectedItems().isEmpty() && lbADCmult->currentItem())
            lbADCmult->currentItem()->setSelected(true);
    });

    Label1 = makeLabel(this, "Input File", 16, 40, 49);
    Label2 = makeLabel(this, "Output File", 16, 80, 59);
    Label3 = makeLabel(this, "ADC multiplier", 413, 10, 78);

    setTabOrder(btFileSelect, btRead);
    setTabOrder(btRead, ebInput);
    setTabOrder(ebInput, btConvert);
    setTabOrder(btConvert, Memo1);
    setTabOrder(Memo1, ebOutput);
    setTabOrder(ebOutput, lbADCmult);
    setTabOrder(lbADCmult, btWaveform);
    // Under Waveform, where the form has room; last in the tab order.
    btArchive = new QPushButton(QStringLiteral("Archive"), this);
    btArchive->setGeometry(320, 34, 75, 20);
    setTabOrder(btWaveform, btArchive);

    // A file dropped anywhere on the window is read; the text controls leave drops to it.
    setAcceptDrops(true);
    for (QWidget* control : {static_cast<QWidget*>(ebInput), static_cast<QWidget*>(ebOutput),
                             static_cast<QWidget*>(Memo1)})
        control->setAcceptDrops(false);

    OpenDialog1.options.filter.clear();
    SaveDialog1.options.defaultExt = QStringLiteral(".wav");
    SaveDialog1.options.filter = QStringLiteral("Wave Files (RIFF)|*.wav");

    connect(btFileSelect, &QPushButton::clicked, this,
            [this] { handle([this] { btFileSelectClick(); }); });
    connect(btRead, &QPushButton::clicked, this, [this] { handle([this] { btReadClick(); }); });
    connect(btConvert, &QPushButton::clicked, this,
            [this] { handle([this] { btConvertClick(); }); });
    connect(btWaveform, &QPushButton::clicked, this,
            [this] { handle([this] { btWaveformClick(); }); });
    connect(btArchive, &QPushButton::clicked, this, [this] { handle([this] { openArchive(); }); });
}

template <typename Handler> void TForm1::handle(Handler&& handler) {
    kelvane::platform::runHandler(
        dialogs_, this, [this] { endProgram(); }, std::forward<Handler>(handler));
}

void TForm1::endProgram() {
    READBREAK = true;
    closing_ = true;
    QCoreApplication::exit(1);
}

// ---- events ----

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        handle([this] { FormShow(); });
}

TForm1::~TForm1() = default;

void TForm1::closeEvent(QCloseEvent* event) {
    // A running listing ends with the window, and so does the waveform window.
    READBREAK = true;
    closing_ = true;
    if (waveform_)
        waveform_->close();
    QWidget::closeEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event) {
    handle([this] { FormClick(); });
    QWidget::mouseReleaseEvent(event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Keys meant for a control that left them unhandled reach the window too;
    // only a key typed while no control has the focus belongs to the window.
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus == this)
        handle([this] { FormKeyPress(); });
    QWidget::keyPressEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QRect memo = Memo1->geometry();
    Memo1->setGeometry(memo.left(), memo.top(), width() - memo.left() - MEMO_RIGHT_GAP,
                       height() - memo.top() - MEMO_BOTTOM_GAP);
}

namespace {

// The one local file that a drag carries, if it carries exactly that. A file
// manager sends the name's bytes percent-encoded; they are decoded as bytes, so
// a name that is not valid UTF-8 still reaches its file.
std::optional<QString> droppedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return std::nullopt;
    return kelvane::platform::localFileOf(data->urls().first());
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event); // an entering drag is answered as a moving one
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
    if (droppedFile(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore(); // the pointer shows that it cannot be dropped here
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = droppedFile(event->mimeData());
    if (!file) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    handle([this, name = *file] { openFile(name); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    // Both handlers leave the event to the memo: a key still edits it.
    if (watched == Memo1 && event->type() == QEvent::KeyPress)
        handle([this] { Memo1KeyPress(); });
    else if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonRelease)
        handle([this] { Memo1Click(); });
    return QWidget::eventFilter(watched, event);
}

// ---- handlers ----

void TForm1::FormShow() {
    btRead->setEnabled(false);
    btConvert->setEnabled(false);
}

void TForm1::FormClick() {
    READBREAK = true;
}
void TForm1::FormKeyPress() {
    READBREAK = true;
}
void TForm1::Memo1Click() {
    READBREAK = true;
}
void TForm1::Memo1KeyPress() {
    READBREAK = true;
}

void TForm1::btFileSelectClick() {
    if (!OpenDialog1.Execute())
        return;
    ebInput->setText(OpenDialog1.FileName());
    if (!ebInput->text().isEmpty())
        btRead->setEnabled(true);
}

void TForm1::btReadClick() {
    if (reading_) {
        // Stop the running listing; the new read starts once it has ended.
        READBREAK = true;
        readAgain_ = true;
        return;
    }
    do {
        readAgain_ = false;
        SINPUTFILENAME = ebInput->text();
        reading_ = true;
        const auto choice = std::exchange(nextChoice_, kelvane::ReaderChoice::ByExtension);
        kelvane::Recording recording;
        try {
            recording = kelvane::readRecording(SINPUTFILENAME, READSTATE, *this, choice);
        } catch (...) {
            reading_ = false;
            pendingLines_.clear();
            throw;
        }
        reading_ = false;
        flushLines();
        if (!recording.samples.empty()) {
            lastRead_ = LastRead{recording.name, choice,
                                 std::make_shared<const kelvane::waveform::Trace>(
                                     kelvane::waveform::Trace::of(recording)),
                                 recording.stopped};
            lastTraces_.clear();
            wholePending_ = false;
            if (wholeRead_)
                wholeRead_->forget();
            btWaveform->setEnabled(true);
            if (waveform_ && waveform_->isVisible()) {
                const auto& traces = waveformTraces();
                if (wholePending_)
                    waveform_->say(QStringLiteral("Reading %1…").arg(lastRead_->name));
                else
                    waveform_->setTraces(traces);
            }
        }
    } while (readAgain_ && !closing_);
}

bool TForm1::READOWF(const QString& name) {
    return kelvane::READOWF(name, READSTATE, *this);
}
bool TForm1::READWAV(const QString& name) {
    return kelvane::READWAV(name, READSTATE, *this);
}

void TForm1::btConvertClick() {
    namespace conv = kelvane::conversion;
    namespace msg = kelvane::messages;
    const auto rate = conv::sampleRate(OWF_HDR.SEC_PER_SAMPLE);
    if (!rate) {
        showError(msg::invalidSamplePeriod(SINPUTFILENAME));
        return;
    }
    SaveDialog1.options.fileName = kelvane::proposedWavName(SINPUTFILENAME);
    // The proposed name has no folder: the dialog opens beside the recording.
    SaveDialog1.options.initialDir = QFileInfo(SINPUTFILENAME).absolutePath();
    if (!SaveDialog1.Execute())
        return;
    ebOutput->setText(SaveDialog1.FileName());
    SOUTPUTFILENAME = ebOutput->text();
    if (kelvane::platform::fileExists(SOUTPUTFILENAME) &&
        !dialogs_.confirm(this, msg::existsOverwrite(SOUTPUTFILENAME)))
        return;

    const QList<QListWidgetItem*> selected = lbADCmult->selectedItems();
    const int multiplier =
        selected.isEmpty() ? conv::DEFAULT_MULTIPLIER : selected.first()->text().toInt();
    const conv::Conversion done = conv::writeWav(SOUTPUTFILENAME, *rate, DATABUFFER, multiplier);
    WAV_HDR = done.header;
    if (done.error) {
        showError(*done.error);
        return;
    }
    for (const std::string& line : done.lines)
        addLine(line);
    flushLines();
}

void TForm1::openFile(const QString& name, kelvane::ReaderChoice choice) {
    nextChoice_ = choice;
    ebInput->setText(name);
    btRead->setEnabled(true);
    btReadClick(); // during a listing: that listing stops, then this file is read
}

kelvane::WaveformWindow* TForm1::makeWaveformWindow() {
    if (!waveform_) {
        waveform_ = new kelvane::WaveformWindow(this);
        waveform_->setAttribute(Qt::WA_QuitOnClose, false);
        kelvane::keepFrameOnScreen(waveform_, true);
        waveform_->setDialogs(dialogs_);
        waveform_->showArchive = [this] { handle([this] { openArchive(); }); };
        waveform_->multiplier = [this] {
            bool ok = false;
            const int chosen =
                lbADCmult->currentItem() ? lbADCmult->currentItem()->text().toInt(&ok) : 0;
            return ok ? chosen : 32;
        };
    }
    return waveform_;
}

const std::vector<std::shared_ptr<const kelvane::waveform::Trace>>& TForm1::waveformTraces() {
    if (!lastTraces_.empty() || !lastRead_ || wholePending_)
        return lastTraces_;
    // The listing holds at most 59999 samples of one 16-bit channel; the
    // waveform shows the recording whole, every channel, as every face but
    // the listing does (its summary built while the window is in use). A read
    // the user stopped shows the samples taken. Channels that must be decoded
    // are decoded in the background: none yet then.
    if (!lastRead_->stopped) {
        if (!wholeRead_)
            wholeRead_ = std::make_unique<kelvane::WholeRead>(
                this, [this](auto traces) { wholeReady(std::move(traces)); });
        auto traces = wholeRead_->start(lastRead_->name, lastRead_->choice);
        if (!traces) {
            wholePending_ = true;
            return lastTraces_;
        }
        lastTraces_ = std::move(*traces);
    }
    if (lastTraces_.empty())
        lastTraces_.push_back(lastRead_->listed);
    return lastTraces_;
}

void TForm1::wholeReady(std::vector<std::shared_ptr<const kelvane::waveform::Trace>> traces) {
    wholePending_ = false;
    if (!lastRead_)
        return;
    lastTraces_ = std::move(traces);
    if (lastTraces_.empty())
        lastTraces_.push_back(lastRead_->listed);
    if (waveform_ && waveform_->isVisible()) {
        waveform_->say(QString()); // the reading message, before what the traces have to say
        waveform_->setTraces(lastTraces_);
    }
}

void TForm1::btWaveformClick() {
    const auto traces = waveformTraces();
    makeWaveformWindow();
    if (wholePending_) {
        // Shown at once, the traces when their channels are decoded.
        waveform_->say(QStringLiteral("Reading %1…").arg(lastRead_->name));
    } else {
        if (traces.empty())
            return;
        // A new read replaces the first traces; otherwise the window stays as it was left.
        if (waveform_->layers().empty() || waveform_->layers().front().trace != traces.front())
            waveform_->setTraces(traces);
    }
    waveform_->show();
    waveform_->raise();
    waveform_->activateWindow();
}

void TForm1::openSession(const QString& name) {
    kelvane::WaveformWindow* window = makeWaveformWindow();
    if (const auto failure = window->openSession(name)) {
        dialogs_.showError(this, *failure);
        return;
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void TForm1::showReadAlone() {
    if (!lastRead_)
        return;
    kelvane::WaveformWindow* window = makeWaveformWindow();
    for (std::size_t i = window->layers().size(); i > 1; --i)
        window->removeLayer(i - 1);
    btWaveformClick();
}

void TForm1::openArchive(const QString& folder, const QString& db) {
    if (!archive_) {
        archive_ = new kelvane::ArchiveWindow(this);
        archive_->setAttribute(Qt::WA_QuitOnClose, false);
        archive_->setDialogs(dialogs_);
        archive_->multiplier = [this] {
            bool ok = false;
            const int chosen =
                lbADCmult->currentItem() ? lbADCmult->currentItem()->text().toInt(&ok) : 0;
            return ok ? chosen : 32;
        };
        // Opened as Read would: the listing here, the picture in the waveform
        // window, alone there (none of the traces it held before).
        archive_->open = [this](const QString& path) {
            handle([this, path] {
                openFile(path, kelvane::ReaderChoice::ByContent);
                showReadAlone();
            });
        };
        archive_->compare = [this](const QStringList& paths) {
            handle([this, paths] {
                openFile(paths.first(), kelvane::ReaderChoice::ByContent);
                showReadAlone();
                if (waveform_)
                    for (qsizetype i = 1; i < paths.size(); ++i)
                        waveform_->addRecording(paths[i], kelvane::ReaderChoice::ByContent);
            });
        };
        if (db.isEmpty())
            archive_->openCatalogue(kelvane::catalog::defaultDatabasePath(), true);
    }
    // --db names the catalogue to show or to make, as kelvane-cli catalog --db does.
    if (!db.isEmpty() && db != archive_->catalogueFile() && !archive_->openCatalogue(db, true))
        dialogs_.showError(archive_, archive_->progressText->text());
    archive_->show();
    archive_->raise();
    archive_->activateWindow();
    if (!folder.isEmpty())
        archive_->addFolder(folder);
}

// ---- ReadView ----

void TForm1::clearListing() {
    pendingLines_.clear();
    Memo1->clear();
}

void TForm1::addLine(std::string_view utf8) {
    pendingLines_.append(utf8);
    pendingLines_ += '\n';
}

void TForm1::flushLines() {
    if (pendingLines_.empty())
        return;
    pendingLines_.pop_back(); // each appended block ends a line by itself
    Memo1->appendPlainText(QString::fromUtf8(pendingLines_));
    pendingLines_.clear();
    Memo1->moveCursor(QTextCursor::End); // the newest line comes into view
}

void TForm1::showError(const QString& text) {
    flushLines();
    dialogs_.showError(this, text);
}

void TForm1::setConvertEnabled(bool enabled) {
    btConvert->setEnabled(enabled);
}

void TForm1::samplesStarting() {
    READBREAK = false;
    slice_.restart();
}

bool TForm1::stopAfterSample() {
    if (slice_.due()) {
        flushLines();
        kelvane::platform::processMessages();
        slice_.restart();
    }
    return READBREAK;
}
