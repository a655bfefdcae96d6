// Check... in the waveform window: the current trace against a limits file
// and a shown trace as the mask's reference, as kelvane-cli check does it; the
// band drawn, the samples outside it made markers, the verdict said.
#include "support/window_fixture.h"
#include "window/waveform/check_dialog.h"
#include "window/waveform/waveform_window.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace {

using namespace kelvane;

// A period a float holds exactly, so that times compare exactly.
constexpr double PERIOD = 1.0 / 1024;

std::vector<std::int16_t> sine(std::size_t n = 3000) {
    std::vector<std::int16_t> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<std::int16_t>(
            std::lround(1000 * std::sin(2 * M_PI * 3.7 * static_cast<double>(i) * PERIOD)));
    return x;
}

QByteArray owf(const std::vector<std::int16_t>& samples) {
    tools::OwfImage image;
    image.secondsPerSample = static_cast<float>(PERIOD);
    image.maxData = static_cast<std::int32_t>(samples.size());
    image.samples = samples;
    return image.bytes();
}

class WindowCheck : public test::WindowTest {
protected:
    // The clean sine read and shown (layer 0), the same with glitches added
    // (layer 1, current): 0.3 V at samples 500 and 501, -0.2 V at 2000.
    WaveformWindow* open() {
        readFile(dir.write("clean.owf", owf(clean)));
        QTest::mouseClick(form.btWaveform, Qt::LeftButton);
        WaveformWindow* view = form.waveformWindow();
        EXPECT_FALSE(view->addRecording(dir.write("glitch.owf", owf(glitched()))));
        view->setCurrent(1);
        return view;
    }
    static std::vector<std::pair<double, double>> violations(const WaveformWindow* view) {
        std::vector<std::pair<double, double>> spans;
        for (const labels::Marker& m : view->markers->store().markers())
            if (m.text == "mask violation")
                spans.emplace_back(m.start, m.end);
        return spans;
    }
    std::vector<std::int16_t> glitched() const {
        std::vector<std::int16_t> x = clean;
        x[500] += 300;
        x[501] += 300;
        x[2000] -= 200;
        return x;
    }
    // The rms in volts at 1 mV a count, as the measurements give it.
    static double rms(const std::vector<std::int16_t>& x) {
        double sum = 0;
        for (const auto v : x)
            sum += double(v) * v;
        return std::sqrt(sum / static_cast<double>(x.size())) * static_cast<double>(0.001f);
    }
    std::vector<std::int16_t> clean = sine();
};

TEST(MaskBandPicture, TheBandLiesWhereTheShiftPutsItAndTheViolationsAreShaded) {
    // 100 samples across 100 columns, -10 to 10 counts; a band of -2 to 2
    // moved on by 10 samples, a violation at sample 50.
    QImage image(120, 60, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QRect plot(10, 5, 100, 50);
    const waveform::Mapping map(plot, {0, 99, -10, 10});
    waveform::MaskBand band;
    band.low.assign(80, -2);
    band.high.assign(80, 2);
    band.first = 10;
    band.runs = {{50, 50}};
    {
        QPainter painter(&image);
        waveform::paintMaskBand(painter, plot, map, band);
    }
    const auto at = [&](double sample, double counts) {
        return image.pixelColor(static_cast<int>(std::lround(map.x(sample))),
                                static_cast<int>(map.y(counts)));
    };
    const QColor white(Qt::white);
    EXPECT_NE(at(30, 0), white) << "inside the band";
    EXPECT_GT(at(30, 0).green(), at(30, 0).red());
    EXPECT_EQ(at(30, 8), white) << "above the band";
    EXPECT_EQ(at(5, 0), white) << "before the band's first sample, at 10";
    EXPECT_EQ(at(95, 0), white) << "past its last, at 89";
    const QColor shaded = at(50, 8);
    EXPECT_NE(shaded, white) << "the violation's column, its whole height";
    EXPECT_GT(shaded.red(), shaded.green());
}

TEST_F(WindowCheck, AGlitchAgainstACleanReferenceFailsWithItsBandAndMarkersAndACleanOnePasses) {
    WaveformWindow* view = open();
    CheckDialog* dialog = view->openCheckDialog();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled())
        << "nothing to check against yet";
    dialog->referenceBox->setCurrentIndex(dialog->referenceBox->findText("clean.owf"));
    dialog->toleranceBox->setValue(0.1); // 0.1 V: the glitches are out by 0.2 V and 0.1 V
    ASSERT_TRUE(dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
    dialog->accept();

    EXPECT_EQ(view->message->text(), "FAIL: 3 samples outside the mask");
    EXPECT_TRUE(view->message->toolTip().contains(
        "mask: 3 samples outside the band, the first at 0.48828125 s"))
        << view->message->toolTip().toStdString();
    const std::vector<std::pair<double, double>> glitches = {{500 * PERIOD, 502 * PERIOD},
                                                             {2000 * PERIOD, 2001 * PERIOD}};
    EXPECT_EQ(violations(view), glitches);
    EXPECT_TRUE(test::readBytes(dir.path("glitch.owf.labels.txt")).contains("mask violation"));
    // The band: the reference's samples 0.1 V either side, in counts of 1 mV.
    const waveform::MaskBand* band = view->canvas->maskBand();
    ASSERT_TRUE(band);
    ASSERT_EQ(band->low.size(), clean.size());
    EXPECT_EQ(band->first, 0);
    for (const std::size_t j : {0u, 500u, 2999u}) {
        EXPECT_NEAR(band->low[j], clean[j] - 0.1 / double(0.001f), 1e-6);
        EXPECT_NEAR(band->high[j], clean[j] + 0.1 / double(0.001f), 1e-6);
    }
    const std::vector<std::pair<std::size_t, std::size_t>> runs = {{500, 501}, {2000, 2000}};
    EXPECT_EQ(band->runs, runs);

    // Checked again, in per cent (12 % of 2 V: 0.24 V), in the background as a
    // long trace is: the markers of the first check replaced, not added to.
    view->checkAtOnce = 0;
    CheckRequest request;
    request.reference = 0;
    request.tolerance = 12;
    request.percent = true;
    ASSERT_FALSE(view->runCheck(request));
    EXPECT_TRUE(view->checkRunning());
    EXPECT_FALSE(view->checkAction->isEnabled());
    QTRY_VERIFY(!view->checkRunning());
    EXPECT_EQ(view->message->text(), "FAIL: 2 samples outside the mask");
    EXPECT_EQ(violations(view), decltype(glitches){glitches.front()});
    EXPECT_TRUE(view->checkAction->isEnabled());

    // The clean trace against itself passes, the markers of its own file untouched.
    view->checkAtOnce = std::size_t{1} << 20;
    view->setCurrent(0);
    ASSERT_FALSE(view->runCheck(request));
    EXPECT_EQ(view->message->text(), "PASS");
    EXPECT_TRUE(violations(view).empty());
    ASSERT_TRUE(view->canvas->maskBand());
    EXPECT_TRUE(view->canvas->maskBand()->runs.empty());
}

TEST_F(WindowCheck, LimitsComeFromABrowsedFileWithTheMaskAndAFileThatCannotBeReadIsSaid) {
    WaveformWindow* view = open();
    // The glitches pull the rms below the clean trace's: a limit between them.
    const double between = (rms(clean) + rms(glitched())) / 2;
    ASSERT_LT(rms(glitched()), between);
    const QString bound = QString::number(between, 'g', 17);
    const QString limits = dir.write(
        "unit.limits", ("# the unit\nfrequency_hz > 3\nrms_value > " + bound + "\n").toUtf8());
    dialogs.fileAnswers.push_back(limits);
    CheckDialog* dialog = view->openCheckDialog();
    QTest::mouseClick(dialog->browse, Qt::LeftButton);
    EXPECT_EQ(dialog->limitsEdit->text(), limits);
    EXPECT_EQ(dialogs.fileDialogs.back().title, "Open Limits File");
    dialog->accept();
    EXPECT_EQ(view->message->text(), "FAIL: 1 limit");
    const QString failure = view->message->toolTip();
    EXPECT_TRUE(failure.startsWith("rms_value = ")) << failure.toStdString();
    EXPECT_NEAR(failure.section(' ', 2, 2).chopped(1).toDouble(), rms(glitched()), 1e-9);
    EXPECT_TRUE(failure.endsWith(", outside rms_value > " + bound)) << failure.toStdString();
    EXPECT_TRUE(violations(view).empty()) << "no mask, no violations";
    EXPECT_FALSE(view->canvas->maskBand());

    // The dialog opens as it was left; with the mask too.
    dialog = view->openCheckDialog();
    EXPECT_EQ(dialog->limitsEdit->text(), limits);
    dialog->referenceBox->setCurrentIndex(dialog->referenceBox->findText("clean.owf"));
    dialog->toleranceBox->setValue(0.1);
    dialog->accept();
    EXPECT_EQ(view->message->text(), "FAIL: 1 limit, 3 samples outside the mask");
    view->setCurrent(0);
    dialog = view->openCheckDialog();
    dialog->accept();
    EXPECT_EQ(view->message->text(), "PASS");

    // A limits file that cannot be read: said, with its name and the reason.
    dialog = view->openCheckDialog();
    dialog->limitsEdit->setText(dir.path("none.limits"));
    dialog->accept();
    const QString why = dir.path("none.limits") + " cannot be read: No such file or directory";
    EXPECT_EQ(view->message->text(), why);
    ASSERT_FALSE(dialogs.errors.empty());
    EXPECT_EQ(dialogs.errors.back(), why);
}

} // namespace
