// Sessions of the waveform window: the file's JSON both ways, paths relative to
// its folder, files that are not sessions refused with their reason, and
// recordings that are gone left out and named.
#include "support/fixtures.h"
#include "window/waveform/session.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace kelvane;
using session::Session;

// Fills each field that expectSame compares, mostly with values unlike the ones a missing field
// reads as, so that a field lost on the way shows up. The folder has to be the one the session
// file is saved in, since the paths are built from it. Nothing opens these recordings, so they
// need not exist.
Session sample(const QString& folder) {
    Session s;
    // The order is path, offset, shown, colour, channel; only the third names a channel. The paths
    // cover the same folder, a subfolder with non-ASCII letters, and the folder above. cleanPath
    // folds "/srv/bench 7/Prüfung/../beside.wav" to "/srv/bench 7/beside.wav", because the paths
    // are later compared as plain strings.
    s.recordings = {{folder + "/run 1.owf", 0, true, 0x0072b2},
                    {folder + "/data/Messung ä ø 日本.owf", -0.25, false, std::nullopt},
                    {QDir::cleanPath(folder + "/../beside.wav"), 1.5e-3, true, 0xe69f00, 2}};
    s.difference = session::Difference{0, 2, false};
    // Must stay an index that exists: one out of range is read back as 0, and the round trip would
    // then fail. It is not 0 itself, so that a dropped value is noticed.
    s.current = 2;
    // The half sample in the first bound shows that a view is not rounded to whole samples.
    s.view = waveform::ViewRange{100.5, 2048, -300, 1200};
    s.cursorA = 150;
    s.cursorB = 1999;
    s.lanes = true;
    s.panel = false;
    s.spectrum = {true, "flattop", 1024, false, true, true};
    return s;
}

// Compares member by member, so a failure names the field that differs, and numbers are compared
// exactly: JSON has to give back the same double. A new member of Session needs a line here and a
// value in sample, or the round trip will not notice its loss. Derived traces are not compared
// here but in the last test.
void expectSame(const Session& a, const Session& b) {
    // The loop indexes both lists by the size of the first, so a difference in size has to stop
    // here. An ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(a.recordings.size(), b.recordings.size());
    for (std::size_t i = 0; i < a.recordings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.recordings[i].path, b.recordings[i].path);
        EXPECT_EQ(a.recordings[i].offset, b.recordings[i].offset);
        EXPECT_EQ(a.recordings[i].shown, b.recordings[i].shown);
        EXPECT_EQ(a.recordings[i].rgb, b.recordings[i].rgb);
        EXPECT_EQ(a.recordings[i].channel, b.recordings[i].channel);
    }
    // Once both are known to agree on having a value, testing one of them is enough before both
    // are dereferenced.
    ASSERT_EQ(a.difference.has_value(), b.difference.has_value());
    if (a.difference) {
        EXPECT_EQ(a.difference->first, b.difference->first);
        EXPECT_EQ(a.difference->second, b.difference->second);
        EXPECT_EQ(a.difference->shown, b.difference->shown);
    }
    EXPECT_EQ(a.current, b.current);
    ASSERT_EQ(a.view.has_value(), b.view.has_value());
    if (a.view) {
        EXPECT_EQ(a.view->first, b.view->first);
        EXPECT_EQ(a.view->last, b.view->last);
        EXPECT_EQ(a.view->low, b.view->low);
        EXPECT_EQ(a.view->high, b.view->high);
    }
    EXPECT_EQ(a.cursorA, b.cursorA);
    EXPECT_EQ(a.cursorB, b.cursorB);
    EXPECT_EQ(a.lanes, b.lanes);
    EXPECT_EQ(a.panel, b.panel);
    EXPECT_EQ(a.spectrum.shown, b.spectrum.shown);
    EXPECT_EQ(a.spectrum.window, b.spectrum.window);
    EXPECT_EQ(a.spectrum.segment, b.spectrum.segment);
    EXPECT_EQ(a.spectrum.decibels, b.spectrum.decibels);
    EXPECT_EQ(a.spectrum.logFrequency, b.spectrum.logFrequency);
    EXPECT_EQ(a.spectrum.spectrogram, b.spectrum.spectrogram);
}

TEST(SessionFile, RoundTripsWithPathsRelativeToItsFolder) {
    const QString folder = "/srv/bench 7/Prüfung";
    const Session saved = sample(folder);
    // The second argument is the session file's own path, whose folder the recordings are written
    // relative to. Nothing is written to disk in this test.
    const QByteArray json = session::toJson(saved, folder + "/evening.kelvane");

    // The text is looked at by itself too: a writer and a reader that shared the same mistake
    // would still pass the round trip.
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(root.value("version").toInt(), 1);
    EXPECT_EQ(root.value("layout").toString(), "lanes");
    QStringList paths;
    for (const QJsonValue entry : root.value("recordings").toArray())
        paths << entry.toObject().value("path").toString();
    EXPECT_EQ(paths, QStringList({"run 1.owf", "data/Messung ä ø 日本.owf", "../beside.wav"}));

    QString why;
    const auto read = session::fromJson(json, folder + "/evening.kelvane", why);
    ASSERT_TRUE(read) << why.toStdString();
    expectSame(saved, *read);

    // The folder moved with its session: the recordings are found beside it.
    const auto moved = session::fromJson(json, "/mnt/usb/Prüfung/evening.kelvane", why);
    ASSERT_TRUE(moved);
    // The stored "data/..." and "../beside.wav" are resolved against the folder given at reading,
    // not the one at saving, so the third recording is expected one level above the new folder.
    EXPECT_EQ(moved->recordings[1].path, "/mnt/usb/Prüfung/data/Messung ä ø 日本.owf");
    EXPECT_EQ(moved->recordings[2].path, "/mnt/usb/beside.wav");
}

TEST(SessionFile, ReadsTolerantlyWhatItNeedNotUnderstand) {
    QString why;
    // Only the version is needed; unknown fields and a later layout are passed over.
    const auto least =
        session::fromJson(R"({"version": 1, "comment": "bench 7"})", "/a/s.kelvane", why);
    ASSERT_TRUE(least) << why.toStdString();
    // What the file leaves out takes its default: no recordings, the whole view, traces overlaid
    // and the panel on.
    EXPECT_TRUE(least->recordings.empty());
    EXPECT_FALSE(least->view);
    EXPECT_FALSE(least->lanes);
    EXPECT_TRUE(least->panel);

    // Each field here is well formed JSON with a value that cannot be used, and each falls back by
    // itself without spoiling the rest. The line between this and a refusal is fine: a current of
    // 9 with one recording is passed over, while -1 is refused in the next test.
    const auto odd = session::fromJson(
        R"({"version": 1, "layout": "spiral", "current": 9,
            "recordings": [{"path": "/x/a.owf", "colour": "blue", "future": [1, 2]}],
            "view": {"first": 10, "last": 5}, "cursors": {"a": null, "b": 7}})",
        "/a/s.kelvane", why);
    ASSERT_TRUE(odd) << why.toStdString();
    EXPECT_FALSE(odd->lanes) << "a layout it does not know is an overlay";
    EXPECT_EQ(odd->current, 0u) << "a current trace that is not there is the first";
    EXPECT_FALSE(odd->recordings[0].rgb) << "a colour it cannot read is chosen again";
    EXPECT_EQ(odd->recordings[0].channel, 1u) << "a session saved before channels: the first";
    // The view runs from 10 to 5, so it holds nothing, and it is dropped instead of being turned
    // round.
    EXPECT_FALSE(odd->view) << "an empty view is the whole";
    // A null cursor counts as one that is not set, where a number such as 2.5 is an error.
    EXPECT_FALSE(odd->cursorA);
    EXPECT_EQ(odd->cursorB, 7u);
}

// Runs each text through fromJson, which must return nothing and leave a reason that holds the
// expected words. Recordings are counted from 1 in these reasons, so a fault in the second entry
// has to read "recording 2".
TEST(SessionFile, RefusesWhatIsNotASessionWithTheReason) {
    struct Case {
        const char* json;
        const char* reason;
    };
    // For the first two only the beginning is given, as the rest of the reason may come from the
    // JSON parser. The offsets 1e300 and -1000000.5 lie far beyond and just beyond the limit, one
    // on each side.
    for (const Case& c : std::vector<Case>{
             {"", "not a session: "},
             {"{\"version\": 1,", "not a session: "},
             {"[1, 2]", "not a JSON object"},
             {"{}", "no \"version\""},
             {R"({"version": "1"})", "\"version\" is not a number"},
             {R"({"version": 2})", "version 2"},
             {R"({"version": 1, "recordings": {"path": "a.owf"}})", "\"recordings\" is not a list"},
             {R"({"version": 1, "recordings": ["a.owf"]})", "recording 1: not an object"},
             {R"({"version": 1, "recordings": [{"offset": 0}]})", "recording 1: it names no file"},
             {R"({"version": 1, "recordings": [{"path": "a.owf"}, {"path": 7}]})",
              "recording 2: \"path\" is not a text"},
             {R"({"version": 1, "recordings": [{"path": "a.owf", "offset": "0.5"}]})",
              "\"offset\" is not a number"},
             {R"({"version": 1, "recordings": [{"path": "a"}, {"path": "b", "offset": 1e300}]})",
              "recording 2: \"offset\" is not between -1000000 and 1000000"},
             {R"({"version": 1, "recordings": [{"path": "a.owf", "offset": -1000000.5}]})",
              "recording 1: \"offset\" is not between -1000000 and 1000000"},
             {R"({"version": 1, "recordings": [{"path": "a.owf", "shown": 1}]})",
              "\"shown\" is not true or false"},
             {R"({"version": 1, "recordings": [{"path": "a.wav", "channel": 0}]})",
              "recording 1: \"channel\" is not between 1 and 65535"},
             {R"({"version": 1, "recordings": [{"path": "a.wav", "channel": 1.5}]})",
              "recording 1: \"channel\" is not a whole number"},
             {R"({"version": 1, "current": -1})", "\"current\" is not a whole number"},
             {R"({"version": 1, "cursors": {"a": 2.5}})", "cursors: \"a\" is not a whole number"},
             {R"({"version": 1, "view": [0, 10]})", "\"view\" is not an object"},
             {R"({"version": 1, "view": {"first": "0"}})", "view: \"first\" is not a number"},
             {R"({"version": 1, "layout": true})", "\"layout\" is not a text"},
             {R"({"version": 1, "recordings": [{"path": "a"}, {"path": "b"}],
                  "difference": {"of": [1, 1]}})",
              "difference: \"of\" is not two of the recordings"},
             {R"({"version": 1, "spectrum": {"scale": "loud"}})",
              "spectrum: \"scale\" is not one of dBFS, linear"},
         }) {
        SCOPED_TRACE(c.json);
        // Fresh for each case, so a reason left by the case before cannot satisfy the check.
        QString why;
        EXPECT_FALSE(session::fromJson(c.json, "/a/s.kelvane", why));
        EXPECT_TRUE(why.contains(QString::fromUtf8(c.reason))) << why.toStdString();
    }
}

// Where fromJson gives only the reason, readFile also puts the file's path into it, both when the
// file cannot be opened and when its content is refused.
TEST(SessionFile, AFileThatCannotBeReadIsNamedWithTheSystemsReason) {
    test::Scratch dir;
    QString why;
    EXPECT_FALSE(session::readFile(dir.path("gone.kelvane"), why));
    EXPECT_TRUE(why.contains(dir.path("gone.kelvane"))) << why.toStdString();
    EXPECT_TRUE(why.contains("No such file or directory")) << why.toStdString();

    // Cut off inside the list, as a file that was only partly written would be.
    const QString broken = dir.write("broken.kelvane", "{\"version\": 1, \"recordings\": [");
    EXPECT_FALSE(session::readFile(broken, why));
    EXPECT_TRUE(why.startsWith(broken + ": not a session")) << why.toStdString();
}

// Two good recordings stand around a missing file and one of the wrong kind, so the fourth
// recording becomes the second layer. That shift is what the checks on layerOf are about.
TEST(SessionFile, RecordingsThatCannotBeReadAreLeftOutAndNamed) {
    test::Scratch dir;
    Session s;
    const QString first = dir.write("first ü.owf", test::owfRecording(800, 800).bytes());
    const QString notOne = dir.write("notes.owf", "plain text, no recording");
    const QString third = dir.write("third.owf", test::owfRecording(400, 400).bytes());
    s.recordings = {{first, 0, true, std::nullopt},
                    {dir.path("gone.owf"), 0.5, true, std::nullopt},
                    {notOne, 0, true, std::nullopt},
                    {third, 0.25, false, 0x009e73}};
    const session::Opened opened = session::openRecordings(s);
    // Two layers must be there before the lines below index them.
    ASSERT_EQ(opened.layers.size(), 2u);
    EXPECT_EQ(opened.layers[0].trace->path, first);
    // The first recording has no colour of its own, so it gets the palette's first; the last keeps
    // the one saved with it.
    EXPECT_EQ(opened.layers[0].rgb, waveform::PALETTE[0]);
    EXPECT_EQ(opened.layers[1].trace->samples.size(), 400u);
    EXPECT_EQ(opened.layers[1].offset, 0.25);
    EXPECT_FALSE(opened.layers[1].shown);
    EXPECT_EQ(opened.layers[1].rgb, 0x009e73u);
    // One entry for each recording, in the session's order: its layer's index, or nothing if it
    // was left out. Recording 3 is found at layer 1, so an index into the recordings must not be
    // used on the layers directly.
    EXPECT_EQ(opened.layerOf,
              (std::vector<std::optional<std::size_t>>{0, std::nullopt, std::nullopt, 1}));
    ASSERT_EQ(opened.failures.size(), 2);
    EXPECT_EQ(opened.failures[0],
              dir.path("gone.owf") + " cannot be opened: No such file or directory");
    EXPECT_TRUE(opened.failures[1].contains(notOne)) << opened.failures[1].toStdString();
    EXPECT_EQ(opened.leftOut, 2u);

    // Past the window's room nothing more is read: one line for all the rest.
    session::Session many;
    // The same readable file each time: repeats are not merged, and only the limit on layers can
    // leave one out.
    many.recordings.assign(100000, {first, 0, true, std::nullopt});
    const session::Opened full = session::openRecordings(many);
    EXPECT_EQ(full.layers.size(), waveform::MAX_LAYERS);
    // Recordings past the limit still have their entry, so layerOf can be indexed by any recording
    // of the session.
    EXPECT_EQ(full.layerOf.size(), many.recordings.size());
    // Without colours of their own they take the palette in turn, round again past its end.
    for (std::size_t i = 0; i < full.layers.size(); ++i)
        EXPECT_EQ(full.layers[i].rgb, waveform::PALETTE[i % std::size(waveform::PALETTE)]) << i;
    // Counts recordings, not messages: failures holds a single line for all of these.
    EXPECT_EQ(full.leftOut, 100000u - waveform::MAX_LAYERS);
    EXPECT_EQ(full.failures,
              QStringList{QStringLiteral("%1 more: the window holds %2 recordings at the most")
                              .arg(100000u - waveform::MAX_LAYERS)
                              .arg(waveform::MAX_LAYERS)});
}

} // namespace

namespace {

TEST(SessionFile, DerivedTracesRoundTripAsDefinitionsAndBadOnesAreRefused) {
    using kelvane::session::Derived;
    Session saved;
    // Traces share one numbering: recordings first, here 0 and 1, then the derived traces, 2 and
    // 3, then the difference, 4.
    saved.recordings = {{"/a/one.owf", 0, true, 0x0072b2}, {"/a/two.owf", 0, true, std::nullopt}};
    analysis::FilterStep notch;
    notch.kind = analysis::FilterKind::Notch;
    notch.low = 50;
    notch.q = 12.5;
    notch.zeroPhase = true;
    // The first filters recording 1. The second is a formula over recording 0 and trace 2, which
    // is the first derived trace: one may build on another as long as that one comes before it.
    saved.derived = {Derived{{1}, {notch}, {}, 2, 0.5, false, 0xcc79a7},
                     Derived{{0, 2}, {}, "A - B/2", 3, 0, true, std::nullopt}};
    saved.difference = session::Difference{0, 3, true};
    saved.current = 4; // the difference, after the derived traces
    QString why;
    const auto read =
        session::fromJson(session::toJson(saved, "/a/s.kelvane"), "/a/s.kelvane", why);
    ASSERT_TRUE(read) << why.toStdString();
    ASSERT_EQ(read->derived.size(), 2u);
    const Derived& filter = read->derived[0];
    EXPECT_EQ(filter.of, std::vector<std::size_t>{1});
    ASSERT_EQ(filter.filters.size(), 1u);
    EXPECT_EQ(filter.filters[0].kind, analysis::FilterKind::Notch);
    EXPECT_EQ(filter.filters[0].low, 50);
    EXPECT_EQ(filter.filters[0].q, 12.5);
    EXPECT_TRUE(filter.filters[0].zeroPhase);
    EXPECT_EQ(filter.layer, 2u);
    EXPECT_EQ(filter.offset, 0.5);
    EXPECT_FALSE(filter.shown);
    EXPECT_EQ(filter.rgb, 0xcc79a7u);
    EXPECT_EQ(read->derived[1].of, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(read->derived[1].formula, "A - B/2");
    EXPECT_EQ(read->difference->second, 3u);
    // Index 4 exists only if the derived traces and the difference are counted as well; with the
    // two recordings alone it would be out of range and fall back to 0.
    EXPECT_EQ(read->current, 4u);

    // The session around these has one recording, so 0 is the only index a first derived trace may
    // use. In turn: a trace that does not come before it, a formula together with filters, filters
    // over two traces, and a kind of filter that does not exist.
    const struct {
        const char* derived;
        const char* reason;
    } bad[] = {
        {R"([{"of": [1], "formula": "A"}])", "\"of\" is not a list of the traces before it"},
        {R"([{"of": [0], "formula": "A", "filters": [{"kind": "notch"}]}])", "neither"},
        {R"([{"of": [0, 0], "filters": [{"kind": "low-pass", "low": 4}]}])", "neither"},
        {R"([{"of": [0], "filters": [{"kind": "comb"}]}])", "\"kind\" is not one of"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.derived);
        const QByteArray json = QByteArray(R"({"version": 1, "recordings": [{"path": "a.owf"}],
                                               "derived": )") +
                                c.derived + "}";
        EXPECT_FALSE(session::fromJson(json, "/a/s.kelvane", why));
        // Derived traces are counted from 1 in the reasons, and apart from the recordings.
        EXPECT_TRUE(why.startsWith("derived trace 1: ")) << why.toStdString();
        EXPECT_TRUE(why.contains(c.reason)) << why.toStdString();
    }
}

} // namespace
