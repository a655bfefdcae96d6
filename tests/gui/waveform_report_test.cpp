// Save Report from the waveform window: the page is the view, with every shown
// trace as it is drawn and the spectrum as the pane takes it.
#include "support/cli_runner.h"
#include "support/gui_window.h"
#include "support/window_fixture.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

namespace {

using namespace kelvane;

class ViewReport : public test::WindowTest {
protected:
    // A 50 Hz sine of 8000 counts at 1 mV a count: ±8 V, 8192 samples at 4096 a second.
    QString sine(const QString& name, const std::string& serial) {
        tools::Shape shape;
        shape.kind = "sine";
        shape.frequency = 50;
        shape.amplitude = 8000;
        return dir.write(name, test::signalRecording(shape, serial));
    }
    QString pageText(const QString& pdf) { return test::pdfText(pdf); }
};

TEST_F(ViewReport, OfTwoTracesShowsBothInTheirUnitsWithThePanesSpectrum) {
    readFile(sine("alpha.owf", "UNIT-1"));
    WaveformWindow* view = test::openActive(form);
    ASSERT_EQ(QApplication::activeWindow(), view);
    dialogs.fileAnswers.push_back(sine("beta.owf", "UNIT-2"));
    view->addAction_->trigger();
    ASSERT_EQ(view->layers().size(), 2u);
    view->spectrum->windowBox->setCurrentText("Flat top");
    view->spectrum->sizeBox->setCurrentText("1024");
    waveform::ViewRange zoomed = view->canvas->view();
    zoomed.first = 4096; // 1.0 s to the last sample before 1.5 s
    zoomed.last = 6143;
    view->canvas->setView(zoomed);

    const QString out = dir.path("two traces.pdf");
    dialogs.fileAnswers.push_back(out);
    view->saveReport->trigger();
    ASSERT_TRUE(dialogs.errors.empty()) << dialogs.errors.front().toStdString();
    EXPECT_EQ(view->message->text(), "Report saved to " + out);
    const QString page = pageText(out);
    EXPECT_TRUE(page.contains("alpha.owf")) << page.toStdString();
    EXPECT_TRUE(page.contains("beta.owf")) << "every shown trace";
    EXPECT_TRUE(page.contains("Spectrum peaks (Flat top)"));
    EXPECT_TRUE(page.contains("Flat top, 1024 a segment")) << page.toStdString();
    EXPECT_TRUE(page.contains("samples 4096 to 6143"));
    // The axes are the view's: its seconds, and volts where the traces are volts.
    EXPECT_TRUE(page.contains(QRegularExpression("\\b1\\.2 s\\b"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QRegularExpression("\\b1\\.8 s\\b"))) << "outside the view";
    EXPECT_FALSE(page.contains("mV")) << "a ±8 V trace is not drawn on a millivolt scale";
    EXPECT_TRUE(page.contains(QRegularExpression("(^|\\s)5 ?V\\b"))) << "volt ticks of ±8 V";
}

} // namespace
