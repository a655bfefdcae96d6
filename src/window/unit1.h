// The main window of Kelvane and the state its handlers share.
#pragma once

#include "platform/dialogs.h"
#include "platform/event_pump.h"
#include "reading/read_state.h"
#include "reading/readers.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace kelvane {
class ArchiveWindow;
class WaveformWindow;
class WholeRead;
namespace waveform {
struct Trace;
}
} // namespace kelvane

// State shared by the handlers for the whole run of the program.
extern kelvane::ReadState& READSTATE;
extern T_OWF_HEADER& OWF_HDR;
extern T_WAV_HEADER& WAV_HDR;
extern std::int16_t* const DATABUFFER;
extern std::int32_t& MAXDATA;
extern double& ADCRATE;
extern float& UNITSPERCOUNT;
extern bool READBREAK;
extern QString SINPUTFILENAME;
extern QString SOUTPUTFILENAME;

class TForm1 : public QWidget, private kelvane::ReadView {
public:
    explicit TForm1(kelvane::platform::Dialogs& dialogs = kelvane::platform::standardDialogs(),
                    QWidget* parent = nullptr);
    ~TForm1() override;

    QPushButton* btFileSelect;
    QPushButton* btRead;
    QLineEdit* ebInput;
    QPushButton* btConvert;
    QPushButton* btWaveform;
    QPushButton* btArchive; // the archive window: the catalogue of recordings
    QPlainTextEdit* Memo1;
    QLineEdit* ebOutput;
    QListWidget* lbADCmult;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    kelvane::platform::FileDialog OpenDialog1;
    kelvane::platform::FileDialog SaveDialog1;

    void FormShow();
    void FormClick();
    void FormKeyPress();
    void Memo1Click();
    void Memo1KeyPress();
    void btFileSelectClick();
    void btReadClick();
    void btConvertClick();
    void btWaveformClick();
    // The recording just read, alone in the waveform window.
    void showReadAlone();
    // Shows the archive window on the catalogue `db` (empty: the one shown, else
    // the user's), adding `folder` when given.
    void openArchive(const QString& folder = {}, const QString& db = {});
    kelvane::ArchiveWindow* archiveWindow() const { return archive_; }
    // Puts `name` into "Input File" and reads it, as Select File then Read would:
    // a file named on the command line or dropped onto the window. The archive
    // has its reader chosen by the file's content, that read only.
    void openFile(const QString& name,
                  kelvane::ReaderChoice choice = kelvane::ReaderChoice::ByExtension);
    // Opens the waveform window on the session saved in `name` (a file named
    // on the command line); a refusal is reported as an error.
    void openSession(const QString& name);
    bool READOWF(const QString& name);
    bool READWAV(const QString& name);

    // The waveform window, once opened.
    kelvane::WaveformWindow* waveformWindow() const { return waveform_; }

    // True while a Read command runs.
    bool reading() const { return reading_; }
    // How much listing work runs between two visits to the event queue.
    void setListingSlice(qint64 nanoseconds) { slice_.setLength(nanoseconds); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // ReadView: where a read puts its lines, errors and the state of "Convert".
    void clearListing() override;
    void addLine(std::string_view utf8) override;
    void showError(const QString& text) override;
    void setConvertEnabled(bool enabled) override;
    void samplesStarting() override;
    bool stopAfterSample() override;

    // Adds the lines gathered since the last flush to Memo1 in one piece.
    void flushLines();
    // Runs an event handler under the failure report.
    template <typename Handler> void handle(Handler&& handler);
    void endProgram();
    // The waveform window, made on first use.
    kelvane::WaveformWindow* makeWaveformWindow();

    kelvane::platform::Dialogs& dialogs_;
    std::string pendingLines_;
    kelvane::platform::TimeSlice slice_;
    // The samples of the last read that took any, for the waveform window.
    // The last read that took samples: its listing's trace (what a stopped
    // read shows), and how to read it whole when the waveform is first shown.
    struct LastRead {
        QString name;
        kelvane::ReaderChoice choice = kelvane::ReaderChoice::ByExtension;
        std::shared_ptr<const kelvane::waveform::Trace> listed;
        bool stopped = false;
    };
    std::optional<LastRead> lastRead_;
    // Read whole on demand: a trace a channel.
    std::vector<std::shared_ptr<const kelvane::waveform::Trace>> lastTraces_;
    // The traces the waveform window shows of the last read: the recording
    // whole, each of its channels, read the first time they are asked for.
    const std::vector<std::shared_ptr<const kelvane::waveform::Trace>>& waveformTraces();
    // Decodes the last read's channels in the background where they must be
    // decoded; `wholePending_` while it does.
    std::unique_ptr<kelvane::WholeRead> wholeRead_;
    bool wholePending_ = false;
    void wholeReady(std::vector<std::shared_ptr<const kelvane::waveform::Trace>> traces);
    kelvane::WaveformWindow* waveform_ = nullptr;
    kelvane::ArchiveWindow* archive_ = nullptr;
    bool reading_ = false;
    bool readAgain_ = false;
    kelvane::ReaderChoice nextChoice_ = kelvane::ReaderChoice::ByExtension; // of the next read
    bool closing_ = false;
};
