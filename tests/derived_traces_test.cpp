// Derived traces in the waveform window: a trace filtered through View →
// Filter... (its samples those the command line's filter makes, its filter
// changed in place, the form checked and previewed once typing pauses), a
// formula over the shown traces, both saved in a session as definitions, and
// the filter's response drawn over the spectrum. A long trace is filtered in
// the background, the window usable meanwhile.
#include "analysis/derived.h"
#include "support/window_fixture.h"
#include "window/waveform/expression_dialog.h"
#include "window/waveform/filter_dialog.h"
#include "window/waveform/waveform_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

using namespace kelvane;
using analysis::FilterKind;
using analysis::FilterStep;

class DerivedTraces : public test::WindowTest {
protected:
    WaveformWindow* open(int count = 4096) {
        readFile(dir.write("first.owf", test::owfRecording(count, count).bytes()));
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        return form.waveformWindow();
    }
    // A second recording: a ramp from 1 of `count` samples, times -3.
    void addSecond(WaveformWindow* view, int count) {
        tools::OwfImage owf = test::owfRecording(count, count);
        for (std::int16_t& v : owf.samples)
            v = static_cast<std::int16_t>(-3 * v);
        ASSERT_FALSE(view->addRecording(dir.write("second.owf", owf.bytes())));
    }
    static std::vector<double> values(const waveform::Trace& trace) {
        std::vector<double> out(trace.samples.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = trace.samples[i];
        return out;
    }
    // The samples the command line's filter makes of `source`.
    static std::vector<double> filteredBy(const waveform::Trace& source,
                                          std::vector<FilterStep> steps) {
        QString why;
        const auto recording = analysis::filtered(source.recording(), steps, why);
        EXPECT_TRUE(recording) << why.toStdString();
        std::vector<double> out(recording ? recording->samples.size() : 0);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = recording->samples[i];
        return out;
    }
    static FilterStep lowPass(double hz) {
        FilterStep step;
        step.kind = FilterKind::LowPass;
        step.low = hz;
        return step;
    }
};

TEST_F(DerivedTraces, TheFilterDialogAddsAFilteredTraceAndChangesItInPlace) {
    WaveformWindow* view = open();
    const auto source = view->layers()[0].trace;
    FilterDialog* dialog = view->openFilterDialog();
    ASSERT_TRUE(dialog);
    dialog->lowBox->setValue(40);
    EXPECT_EQ(view->layers().size(), 1u) << "nothing filtered at each key";
    QTest::qWait(dialog->previewDelayMs + 200); // typing paused: the preview
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->layers()[1].trace->title, "first.owf (low-pass 40 Hz, order 4)");
    EXPECT_EQ(view->canvas->current(), 1u) << "the new trace is the current one";
    EXPECT_EQ(values(*view->layers()[1].trace), filteredBy(*source, {lowPass(40)}));

    // A change while the dialog is open changes that trace, not another.
    dialog->orderBox->setValue(2);
    dialog->lowBox->setValue(60);
    dialog->previewNow();
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->layers()[1].trace->title, "first.owf (low-pass 60 Hz, order 2)");
    FilterStep second = lowPass(60);
    second.order = 2;
    EXPECT_EQ(values(*view->layers()[1].trace), filteredBy(*source, {second}));
    // The command line's check: a frequency at half the rate or past it is refused.
    dialog->lowBox->setValue(1024);
    EXPECT_FALSE(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(dialog->problemLabel->text().isEmpty());
    EXPECT_EQ(dialog->problemLabel->text().toStdString(),
              *analysis::problemOf(dialog->step(), 2048));
    dialog->lowBox->setValue(60);
    dialog->accept();

    // On the filtered trace, the dialog shows its filter and changes it in place.
    dialog = view->openFilterDialog();
    EXPECT_EQ(dialog->lowBox->value(), 60);
    EXPECT_EQ(dialog->orderBox->value(), 2);
    dialog->kindBox->setCurrentIndex(dialog->kindBox->findText("High-pass"));
    dialog->zeroPhase->setChecked(true);
    dialog->accept();
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->layers()[1].trace->title, "first.owf (high-pass 60 Hz, order 2, zero-phase)");
    // Cancel leaves the trace as it was before the dialog.
    const auto kept = view->layers()[1].trace;
    dialog = view->openFilterDialog();
    dialog->lowBox->setValue(100);
    dialog->previewNow();
    EXPECT_NE(view->layers()[1].trace, kept);
    dialog->reject();
    EXPECT_EQ(view->layers()[1].trace, kept);
    // And a dialog cancelled on a file's trace takes its preview away.
    view->setCurrent(0);
    dialog = view->openFilterDialog();
    dialog->lowBox->setValue(30);
    dialog->previewNow();
    EXPECT_EQ(view->layers().size(), 3u);
    dialog->reject();
    EXPECT_EQ(view->layers().size(), 2u);
}

TEST_F(DerivedTraces, ALongTraceIsFilteredInTheBackgroundAndOnlyTheLastChangeIsShown) {
    WaveformWindow* view = open(20000);
    view->filterAtOnce = 1000; // 20000 samples: a long trace
    const auto source = view->layers()[0].trace;
    // The window's loop runs while filtering; what the trace is at each turn.
    std::vector<QString> seen;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (view->layers().size() > 1)
            seen.push_back(view->layers()[1].trace->title);
    });
    ticker.start(0);

    FilterDialog* dialog = view->openFilterDialog();
    ASSERT_TRUE(dialog);
    dialog->lowBox->setValue(40);
    dialog->previewNow();
    dialog->lowBox->setValue(60); // changed before the first is made
    dialog->previewNow();
    EXPECT_EQ(view->layers().size(), 1u) << "nothing filtered on the window's thread";
    EXPECT_TRUE(view->filterRunning());
    EXPECT_EQ(view->message->text(), "Filtering first.owf…");
    QTRY_VERIFY(!view->filterRunning());
    ASSERT_EQ(view->layers().size(), 2u) << "one filtered trace, not one a request";
    EXPECT_EQ(view->layers()[1].trace->title, "first.owf (low-pass 60 Hz, order 4)");
    EXPECT_EQ(values(*view->layers()[1].trace), filteredBy(*source, {lowPass(60)}));
    EXPECT_EQ(view->message->text(), "Filtered: first.owf (low-pass 60 Hz, order 4)");
    EXPECT_FALSE(seen.empty()) << "the window's timers ran";
    EXPECT_EQ(
        std::count(seen.begin(), seen.end(), QStringLiteral("first.owf (low-pass 40 Hz, order 4)")),
        0)
        << "the superseded request is never shown";

    // Changed in place, and OK while it is made: the change is kept.
    dialog->lowBox->setValue(80);
    dialog->previewNow();
    EXPECT_TRUE(view->filterRunning());
    dialog->accept();
    QTRY_VERIFY(!view->filterRunning());
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->layers()[1].trace->title, "first.owf (low-pass 80 Hz, order 4)");
    EXPECT_EQ(values(*view->layers()[1].trace), filteredBy(*source, {lowPass(80)}));
}

TEST_F(DerivedTraces, CancellingOrClosingTheWindowWhileALongTraceIsFilteredIsSafe) {
    WaveformWindow* view = open(20000);
    view->filterAtOnce = 1000;
    const auto source = view->layers()[0].trace;
    // Cancel while the first preview is made: it is never added.
    FilterDialog* dialog = view->openFilterDialog();
    dialog->lowBox->setValue(40);
    dialog->previewNow();
    ASSERT_TRUE(view->filterRunning());
    dialog->reject();
    QTRY_VERIFY(!view->filterRunning());
    QApplication::processEvents();
    EXPECT_EQ(view->layers().size(), 1u);

    // A window closed and gone while it filters.
    auto* other = new WaveformWindow;
    other->filterAtOnce = 1000;
    other->show();
    other->setTrace(source);
    dialog = other->openFilterDialog();
    ASSERT_TRUE(dialog);
    dialog->lowBox->setValue(40);
    dialog->previewNow();
    ASSERT_TRUE(other->filterRunning());
    other->close();
    delete other;
    QApplication::processEvents(); // nothing is left to report to the window
}

TEST_F(DerivedTraces, ADerivedTraceIsMeasuredInValuesAndMadeAgainOfANewRead) {
    WaveformWindow* view = open();
    ASSERT_FALSE(view->filterLayer(0, {lowPass(40)}));
    view->canvas->placeCursor(WaveformCanvas::Cursor::A, 100);
    const QString panel = view->panel->text();
    EXPECT_TRUE(panel.contains("A value")) << panel.toStdString();
    EXPECT_FALSE(panel.contains("A counts")) << panel.toStdString();
    EXPECT_FALSE(panel.contains("\tcounts")) << "no counts: the samples are values";
    // Its values in volts, not counts: the ramp's 101 counts of 1 mV, low-passed (and lagging).
    const double a = view->layers()[1].trace->samples[100];
    EXPECT_GT(a, 0.05);
    EXPECT_LT(a, 0.101);

    // A new read of the source: the filtered trace is made again of it.
    readFile(dir.write("new read.owf", test::owfRecording(2000, 2000).bytes()));
    QTest::mouseClick(form.btWaveform, Qt::LeftButton);
    ASSERT_EQ(view->layers().size(), 2u);
    EXPECT_EQ(view->layers()[1].trace->title, "new read.owf (low-pass 40 Hz, order 4)");
    EXPECT_EQ(values(*view->layers()[1].trace),
              filteredBy(*view->layers()[0].trace, {lowPass(40)}));
}

TEST_F(DerivedTraces, AFormulaOverTheShownTracesIsATraceNamedByIt) {
    WaveformWindow* view = open(3000);
    addSecond(view, 2000);
    ExpressionDialog* dialog = view->openExpressionDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->mapping->text(), "A  first.owf\nB  second.owf");
    dialog->field->setText("A - B/2");
    EXPECT_TRUE(dialog->problem->text().isEmpty());
    dialog->accept();
    ASSERT_EQ(view->layers().size(), 3u);
    const waveform::Trace& made = *view->layers()[2].trace;
    EXPECT_EQ(made.title, "A - B/2");
    EXPECT_EQ(view->canvas->current(), 2u);
    ASSERT_EQ(made.samples.size(), 2000u) << "the samples both hold";
    const double volts = view->layers()[0].trace->unitsPerCount; // a count, both files
    for (const std::size_t i : {0u, 1u, 999u, 1999u}) {
        const double n = static_cast<double>(i + 1) * volts;
        EXPECT_NEAR(made.samples[i], n - (-3 * n) / 2, 1e-12) << i;
    }
}

TEST_F(DerivedTraces, AFormulasProblemIsShownWithItsColumnUnderTheField) {
    WaveformWindow* view = open();
    addSecond(view, 1000);
    ExpressionDialog* dialog = view->openExpressionDialog();
    ASSERT_TRUE(dialog);
    QPushButton* ok = dialog->buttons->button(QDialogButtonBox::Ok);
    struct Case {
        const char* formula;
        const char* problem; // its first line begins so
        int column;
    };
    for (const Case& c : {Case{"A + * B", "", 5}, Case{"A + C", "", 5}, Case{"A ) B", "", 3}}) {
        SCOPED_TRACE(c.formula);
        dialog->field->setText(c.formula);
        const QString text = dialog->problem->text();
        const QStringList lines = text.split(u'\n');
        ASSERT_EQ(lines.size(), 3) << text.toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" at column %1").arg(c.column)))
            << text.toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("  ") + c.formula);
        EXPECT_EQ(lines[2].indexOf(u'^'), 2 + c.column - 1) << "the caret under its column";
        EXPECT_FALSE(ok->isEnabled());
    }
    dialog->field->setText("max(A, B)");
    EXPECT_TRUE(dialog->problem->text().isEmpty());
    EXPECT_TRUE(ok->isEnabled());
    dialog->reject();
    EXPECT_EQ(view->layers().size(), 2u);
}

TEST_F(DerivedTraces, ASessionSavesDerivedTracesAsDefinitionsAndMakesThemAgain) {
    WaveformWindow* view = open(3000);
    addSecond(view, 3000);
    FilterStep band;
    band.kind = FilterKind::BandStop;
    band.low = 45;
    band.high = 55;
    band.order = 3;
    band.zeroPhase = true;
    ASSERT_FALSE(view->filterLayer(1, {band}));
    view->setShown(2, false);
    ASSERT_FALSE(view->addExpression("A - B/2"));
    ASSERT_FALSE(view->filterLayer(3, {lowPass(100)})); // a filter of the formula
    view->setCurrent(3);
    ASSERT_EQ(view->layers().size(), 5u);
    std::vector<QString> titles;
    std::vector<std::vector<double>> samples;
    for (const waveform::Layer& layer : view->layers()) {
        titles.push_back(layer.trace->title);
        samples.push_back(values(*layer.trace));
    }

    const QString name = dir.path("derived.kelvane");
    ASSERT_FALSE(view->saveSession(name));
    const QString saved = QString::fromUtf8(test::readBytes(name));
    EXPECT_TRUE(saved.contains("\"formula\": \"A - B/2\"")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\"kind\": \"band-stop\"")) << saved.toStdString();
    EXPECT_EQ(saved.count("\"path\""), 2) << "the recordings, not the derived samples";

    view->removeLayer(1); // and what is made of it with it
    ASSERT_EQ(view->layers().size(), 1u);
    ASSERT_FALSE(view->openSession(name));
    ASSERT_EQ(view->layers().size(), 5u);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(view->layers()[i].trace->title, titles[i]);
        EXPECT_EQ(values(*view->layers()[i].trace), samples[i]);
    }
    EXPECT_FALSE(view->layers()[2].shown);
    EXPECT_EQ(view->layers()[2].trace->filterSteps.front().high, 55);
    EXPECT_EQ(view->canvas->current(), 3u);
}

TEST_F(DerivedTraces, TheSpectrumPaneDrawsTheFiltersResponseWhenAsked) {
    WaveformWindow* view = open();
    view->resize(1000, 800);
    ASSERT_FALSE(view->filterLayer(0, {lowPass(200)}));
    view->showSpectrum->setChecked(true);
    const auto responseInk = [view] {
        const QImage image = view->spectrum->canvas->grab().toImage();
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                inked += (image.pixel(x, y) & 0xffffff) == 0x009e73;
        return inked;
    };
    EXPECT_EQ(responseInk(), 0);
    view->showResponse->setChecked(true);
    const int drawn = responseInk();
    EXPECT_GT(drawn, 100) << "the response and its axis";
    view->setCurrent(0); // a file's own trace has no filter to draw
    EXPECT_EQ(responseInk(), 0);
}

TEST_F(DerivedTraces, TheSpectrumOfADerivedTraceIsInItsFilesCountsAndDbfs) {
    WaveformWindow* view = open();
    view->resize(1000, 800);
    ASSERT_FALSE(view->addExpression("A")); // the file's values again, in volts
    view->showSpectrum->setChecked(true);
    for (const int mode : {0, 1}) { // the spectrum, the spectrogram
        SCOPED_TRACE(mode);
        view->spectrum->modeBox->setCurrentIndex(mode);
        const SpectrumCanvas* canvas = view->spectrum->canvas;
        view->setCurrent(1);
        const auto formula = canvas->spectrum();
        const auto formulaGram = canvas->spectrogram();
        view->setCurrent(0);
        const auto file = canvas->spectrum();
        const auto fileGram = canvas->spectrogram();
        if (mode == 0) {
            ASSERT_TRUE(formula && file);
            ASSERT_EQ(formula->amplitude.size(), file->amplitude.size());
            for (std::size_t k = 0; k < file->amplitude.size(); ++k)
                ASSERT_NEAR(formula->amplitude[k], file->amplitude[k],
                            1e-9 * std::max(1.0, file->amplitude[k]))
                    << "bin " << k;
        } else {
            ASSERT_TRUE(formulaGram && fileGram);
            ASSERT_EQ(formulaGram->columns.size(), fileGram->columns.size());
            for (std::size_t c = 0; c < fileGram->columns.size(); ++c)
                for (std::size_t k = 0; k < fileGram->columns[c].size(); ++k) {
                    if (fileGram->columns[c][k] > -200) {
                        ASSERT_NEAR(formulaGram->columns[c][k], fileGram->columns[c][k], 1e-3)
                            << "column " << c << " bin " << k;
                    }
                }
        }
    }
}

} // namespace
