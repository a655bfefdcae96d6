/*
 * Turns a Session into indented JSON and back, and opens the recordings it names. readFile loads a
 * file of limited size and hands it to fromJson, which checks the version first, then the parts in
 * turn, and gives either a whole session or nothing with a reason. The Fields objects it makes for
 * the nested JSON objects share one reason string, so a wrong field in one of them ends the
 * reading. openRecordings works on a finished session and, unlike fromJson, gathers failures and
 * goes on. Paths are stored relative to the session file's folder, so the session and its
 * recordings can move together.
 */
#include "window/waveform/session.h"

#include "analysis/expression.h"
#include "platform/files.h"
#include "reading/messages.h"
#include "reading/read_state.h"
#include "reading/readers.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvane::session {

namespace {

// A saved colour, "#rrggbb"; none where it is missing or cannot be read.
std::optional<unsigned> colourOf(const std::optional<QString>& colour) {
    // Seven characters are the '#' and six digits. toUInt clears ok when those are not
    // hexadecimal: "#ff8000" gives 0xff8000, "#ff80zz" gives none.
    bool ok = colour && colour->startsWith(u'#') && colour->size() == 7;
    const unsigned rgb = ok ? colour->mid(1).toUInt(&ok, 16) : 0;
    return ok ? std::optional(rgb) : std::nullopt;
}

constexpr qint64 LARGEST_FILE = 16 * 1024 * 1024; // far beyond any session
constexpr std::size_t MAX_CHANNEL = 65535;        // as many as a WAV file may name

// The mask drops everything above the lower 24 bits, and the padding keeps leading zeros: 0xff
// becomes "#0000ff", the length colourOf asks for.
QString colourText(unsigned rgb) {
    return QStringLiteral("#%1").arg(rgb & 0xffffffu, 6, 16, QLatin1Char('0'));
}

// An unset index is written as null, which Fields::count reads back as unset, just like a missing
// key.
QJsonValue indexValue(std::optional<std::size_t> value) {
    return value ? QJsonValue(static_cast<qint64>(*value)) : QJsonValue(QJsonValue::Null);
}

// Reads the fields of one JSON object, each optional, each of its own type; the
// first wrong one is kept as the reason.
class Fields {
public:
    // `why` is held by reference, so it must outlive this object, and it must be empty at the
    // start or ok() is false before anything is read. `where`, such as "recording 2: ", opens the
    // messages.
    Fields(const QJsonObject& object, QString where, QString& why)
        : object_(object), where_(std::move(where)), why_(why) {}

    // Speaks for the shared reason, not for this object alone: a field found wrong through another
    // Fields on the same `why` counts too.
    bool ok() const { return why_.isEmpty(); }

    // A missing key and a null give nothing and no reason; a wrong type gives nothing and a
    // reason. The result looks the same in both cases, so a caller that fills in a default with
    // value_or must also check ok(). The other readers below follow the same rule.
    std::optional<double> number(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return wrong<double>(key, QStringLiteral("a number"));
        return value.toDouble();
    }
    // A number from -`bound` to `bound`.
    std::optional<double> within(const char* key, double bound) {
        // The bounds themselves are allowed: with a bound of 100, -100 passes and 100.5 does not.
        // If number() has failed, value is empty and its reason stands.
        const auto value = number(key);
        if (value && std::abs(*value) > bound)
            return wrong<double>(
                key,
                QStringLiteral("between %1 and %2").arg(-bound, 0, 'f', 0).arg(bound, 0, 'f', 0));
        return value;
    }
    std::optional<std::size_t> count(const char* key) {
        const auto value = number(key);
        if (!value)
            return std::nullopt;
        // JSON numbers arrive as doubles, so 2.5 and -1 have to be refused here. The limit lies
        // just under 2^53, about 9.007e15, up to which a double holds every whole number exactly.
        if (*value < 0 || *value != std::floor(*value) || *value > 9.0e15)
            return wrong<std::size_t>(key, QStringLiteral("a whole number of at least 0"));
        return static_cast<std::size_t>(*value);
    }
    std::optional<bool> flag(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool())
            return wrong<bool>(key, QStringLiteral("true or false"));
        return value.toBool();
    }
    std::optional<QString> text(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            return wrong<QString>(key, QStringLiteral("a text"));
        return value.toString();
    }
    std::optional<QJsonObject> object(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isObject())
            return wrong<QJsonObject>(key, QStringLiteral("an object"));
        return value.toObject();
    }
    std::optional<QJsonArray> array(const char* key) {
        const QJsonValue value = object_.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isArray())
            return wrong<QJsonArray>(key, QStringLiteral("a list"));
        return value.toArray();
    }
    // A choice among `names`: the index of the one given.
    std::optional<std::size_t> choice(const char* key, const QStringList& names) {
        // The order of `names` matters, because callers give the returned index a fixed meaning.
        // An unknown name is an error that lists the accepted ones; a missing one is left to the
        // caller.
        const auto value = text(key);
        if (!value)
            return std::nullopt;
        const qsizetype at = names.indexOf(*value);
        if (at < 0)
            return wrong<std::size_t>(key,
                                      QStringLiteral("one of ") + names.join(QStringLiteral(", ")));
        return static_cast<std::size_t>(at);
    }
    // Open to callers too, so that a check made outside this class can report without replacing an
    // earlier reason.
    void fail(const QString& text) {
        if (why_.isEmpty())
            why_ = text;
    }

private:
    // T appears only in the return type, so the caller has to name it. A message reads, for
    // instance: recording 2: "offset" is not a number.
    template <typename T> std::optional<T> wrong(const char* key, const QString& kind) {
        fail(QStringLiteral("%1\"%2\" is not %3").arg(where_, QLatin1String(key), kind));
        return std::nullopt;
    }

    QJsonObject object_;
    QString where_;
    QString& why_;
};

// A filter step's kind as a session names it.
const QStringList FILTER_KINDS = {QStringLiteral("low-pass"),  QStringLiteral("high-pass"),
                                  QStringLiteral("band-pass"), QStringLiteral("band-stop"),
                                  QStringLiteral("notch"),     QStringLiteral("derivative"),
                                  QStringLiteral("integral")};

QJsonArray indices(const std::vector<std::size_t>& values) {
    QJsonArray array;
    for (const std::size_t v : values)
        array.append(static_cast<qint64>(v));
    return array;
}

// A list of whole numbers, each below `bound`; nullopt where it is not one.
std::optional<std::vector<std::size_t>> indicesBelow(const QJsonArray& array, std::size_t bound) {
    std::vector<std::size_t> values;
    for (const QJsonValue& v : array) {
        // One bad element refuses the whole list. With a bound of 3, [0, 2] passes while [3],
        // [1.5] and ["1"] do not. An empty list passes here, so a caller that needs an entry must
        // check for it.
        const double x = v.toDouble(-1);
        if (!v.isDouble() || x < 0 || x != std::floor(x) || x >= static_cast<double>(bound))
            return std::nullopt;
        values.push_back(static_cast<std::size_t>(x));
    }
    return values;
}

// The place in these four lists carries the meaning: toJson picks index 0 or 1 from a flag and
// fromJson turns it back, so reordering a list would swap the settings of saved sessions. Index 0
// is also what a missing name falls back to.
const QStringList LAYOUTS = {QStringLiteral("overlay"), QStringLiteral("lanes")};
const QStringList SCALES = {QStringLiteral("dBFS"), QStringLiteral("linear")};
const QStringList AXES = {QStringLiteral("linear"), QStringLiteral("log")};
const QStringList MODES = {QStringLiteral("spectrum"), QStringLiteral("spectrogram")};

} // namespace

// Colours, derived traces, the difference and the view are written where they exist. fromJson
// takes a missing one as not set, so the two functions must be changed together.
QByteArray toJson(const Session& session, const QString& sessionFile) {
    const QDir folder = QFileInfo(sessionFile).absoluteDir();
    QJsonArray recordings;
    for (const Recording& r : session.recordings) {
        // With the session in /data/s, the recording /data/rec/a.wav is stored as ../rec/a.wav.
        // Forward slashes keep the text the same on every platform.
        QJsonObject entry{{"path", QDir::fromNativeSeparators(folder.relativeFilePath(r.path))},
                          {"offset", r.offset},
                          {"shown", r.shown},
                          {"channel", static_cast<qint64>(r.channel)}};
        if (r.rgb)
            entry.insert("colour", colourText(*r.rgb));
        recordings.append(entry);
    }
    QJsonArray derived;
    for (const Derived& d : session.derived) {
        QJsonObject entry{{"of", indices(d.of)},
                          {"layer", static_cast<qint64>(d.layer)},
                          {"offset", d.offset},
                          {"shown", d.shown}};
        // A derived trace is written with its filters or with its formula, not both, since
        // fromJson refuses an entry that has both.
        if (d.filters.empty()) {
            entry.insert("formula", d.formula);
        } else {
            // A filter's kind is written by its place in FILTER_KINDS, and fromJson casts that
            // place back to analysis::FilterKind. The list and the enumeration must therefore keep
            // the same order.
            QJsonArray filters;
            for (const analysis::FilterStep& f : d.filters)
                filters.append(QJsonObject{{"kind", FILTER_KINDS.at(static_cast<int>(f.kind))},
                                           {"low", f.low},
                                           {"high", f.high},
                                           {"order", f.order},
                                           {"q", f.q},
                                           {"zeroPhase", f.zeroPhase}});
            entry.insert("filters", filters);
        }
        if (d.rgb)
            entry.insert("colour", colourText(*d.rgb));
        derived.append(entry);
    }
    QJsonObject root{{"version", VERSION},
                     {"recordings", recordings},
                     {"current", static_cast<qint64>(session.current)},
                     {"layout", LAYOUTS.at(session.lanes ? 1 : 0)},
                     {"panel", QJsonObject{{"shown", session.panel}}}};
    if (!derived.isEmpty())
        root.insert("derived", derived);
    if (session.difference)
        root.insert("difference",
                    QJsonObject{{"of", QJsonArray{static_cast<qint64>(session.difference->first),
                                                  static_cast<qint64>(session.difference->second)}},
                                {"shown", session.difference->shown}});
    if (const auto& v = session.view)
        root.insert("view", QJsonObject{{"first", v->first},
                                        {"last", v->last},
                                        {"low", v->low},
                                        {"high", v->high}});
    root.insert("cursors", QJsonObject{{"a", indexValue(session.cursorA)},
                                       {"b", indexValue(session.cursorB)}});
    const Spectrum& s = session.spectrum;
    root.insert("spectrum", QJsonObject{{"shown", s.shown},
                                        {"window", s.window},
                                        {"segment", static_cast<qint64>(s.segment)},
                                        {"scale", SCALES.at(s.decibels ? 0 : 1)},
                                        {"frequency", AXES.at(s.logFrequency ? 1 : 0)},
                                        {"mode", MODES.at(s.spectrogram ? 1 : 0)}});
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Wrong types and references to traces that do not exist refuse the session. An unreadable colour,
// an unknown layout, an unusable view or a current trace out of range does not: those fall back to
// a default.
std::optional<Session> fromJson(const QByteArray& bytes, const QString& sessionFile, QString& why) {
    // Fields takes any text in `why` for an error already found, so one left from an earlier call
    // would make every check fail.
    why.clear();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        why = QStringLiteral("not a session: %1 at byte %2")
                  .arg(error.errorString())
                  .arg(error.offset);
        return std::nullopt;
    }
    if (!document.isObject()) {
        why = QStringLiteral("not a session: the document is not a JSON object");
        return std::nullopt;
    }
    const QJsonObject root = document.object();
    Fields fields(root, QString(), why);
    // The version is settled before the other fields are looked at, so a file of another version
    // is refused for that reason and not for a field whose form may differ.
    const auto version = fields.count("version");
    if (!fields.ok())
        return std::nullopt;
    if (!version) {
        why = QStringLiteral("not a session: it has no \"version\"");
        return std::nullopt;
    }
    if (*version != VERSION) {
        why = QStringLiteral("a session of version %1, which this Kelvane does not read (it reads "
                             "version %2)")
                  .arg(*version)
                  .arg(VERSION);
        return std::nullopt;
    }

    Session session;
    const QDir folder = QFileInfo(sessionFile).absoluteDir();
    const auto recordings = fields.array("recordings");
    // recordings is empty both when the key is missing and when it is not a list; ok() tells them
    // apart. A missing list is a session without recordings.
    if (!fields.ok())
        return std::nullopt;
    for (qsizetype i = 0; recordings && i < recordings->size(); ++i) {
        const QString where = QStringLiteral("recording %1: ").arg(i + 1);
        if (!recordings->at(i).isObject()) {
            why = where + QStringLiteral("not an object");
            return std::nullopt;
        }
        Fields entry(recordings->at(i).toObject(), where, why);
        Recording r;
        const auto path = entry.text("path");
        r.offset = entry.within("offset", waveform::MAX_OFFSET).value_or(0); // as the legend's box
        r.shown = entry.flag("shown").value_or(true);
        const auto colour = entry.text("colour");
        const auto channel = entry.count("channel");
        // One check serves the fields above: the first wrong one has left its reason, and defaults
        // filled in after it are dropped with the session.
        if (!entry.ok())
            return std::nullopt;
        // Channels count from 1, and a missing one means the first. Checking the range here also
        // ensures that the cast to unsigned below loses nothing.
        if (channel && (*channel < 1 || *channel > MAX_CHANNEL)) {
            why = where + QStringLiteral("\"channel\" is not between 1 and %1").arg(MAX_CHANNEL);
            return std::nullopt;
        }
        r.channel = static_cast<unsigned>(channel.value_or(1));
        // The path is the one field of a recording that has no default.
        if (!path || path->isEmpty()) {
            why = where + QStringLiteral("it names no file (\"path\")");
            return std::nullopt;
        }
        // An absolute path stays as it is, a relative one starts from the session's folder.
        // cleanPath removes the "..", so /data/s and ../rec/a.wav give /data/rec/a.wav;
        // openRecordings compares these texts to see whether two recordings share a file.
        r.path = QDir::cleanPath(folder.absoluteFilePath(*path));
        r.rgb = colourOf(colour); // a colour it cannot read is the first free one
        session.recordings.push_back(r);
    }
    const auto derived = fields.array("derived");
    if (!fields.ok())
        return std::nullopt;
    for (qsizetype k = 0; derived && k < derived->size(); ++k) {
        const QString where = QStringLiteral("derived trace %1: ").arg(k + 1);
        if (!derived->at(k).isObject()) {
            why = where + QStringLiteral("not an object");
            return std::nullopt;
        }
        Fields entry(derived->at(k).toObject(), where, why);
        Derived d;
        const auto of = entry.array("of");
        const auto filters = entry.array("filters");
        d.formula = entry.text("formula").value_or(QString());
        d.layer = entry.count("layer").value_or(0);
        d.offset = entry.within("offset", waveform::MAX_OFFSET).value_or(0);
        d.shown = entry.flag("shown").value_or(true);
        const auto colour = entry.text("colour");
        if (!entry.ok())
            return std::nullopt;
        // Made of recordings and of derived traces before it.
        const auto operands =
            of ? indicesBelow(*of, session.recordings.size() + static_cast<std::size_t>(k))
               : std::nullopt;
        // Indices run through the recordings first, then the derived traces. With 2 recordings,
        // the second derived trace (k = 1) may use 0 to 2: both recordings and the derived trace
        // before it. As a trace cannot name itself or a later one, no circle can arise.
        if (!operands || operands->empty() || operands->size() > analysis::MAX_OPERANDS) {
            why = where + QStringLiteral("\"of\" is not a list of the traces before it");
            return std::nullopt;
        }
        d.of = *operands;
        for (qsizetype i = 0; filters && i < filters->size(); ++i) {
            const QString at = where + QStringLiteral("filter %1: ").arg(i + 1);
            // toObject() gives an empty object when the element is something else, so `f` can be
            // made first and then used to report that. The reads below find nothing, and the ok()
            // check ends the reading.
            Fields f(filters->at(i).toObject(), at, why);
            if (!filters->at(i).isObject())
                f.fail(at + QStringLiteral("not an object"));
            analysis::FilterStep step;
            const auto kind = f.choice("kind", FILTER_KINDS);
            step.low = f.number("low").value_or(0);
            step.high = f.number("high").value_or(0);
            // A missing order or q keeps the default that FilterStep itself brings, whereas
            // missing frequencies become 0.
            step.order = static_cast<int>(
                f.within("order", analysis::MAX_FILTER_ORDER).value_or(step.order));
            step.q = f.number("q").value_or(step.q);
            step.zeroPhase = f.flag("zeroPhase").value_or(false);
            if (!f.ok())
                return std::nullopt;
            // An unknown kind has already been refused by ok(), so an empty one here means that
            // the key is missing.
            if (!kind) {
                why = at + QStringLiteral("it has no \"kind\"");
                return std::nullopt;
            }
            step.kind = static_cast<analysis::FilterKind>(*kind);
            d.filters.push_back(step);
        }
        // The comparison is true when both are empty or both are given, so exactly one of them
        // must be there. A formula may have several operands; filters take exactly one.
        if (d.filters.empty() == d.formula.isEmpty() || (!d.filters.empty() && d.of.size() != 1)) {
            why = where + QStringLiteral("it is neither a filter of one trace nor a formula");
            return std::nullopt;
        }
        d.rgb = colourOf(colour);
        session.derived.push_back(std::move(d));
    }
    // Recordings and derived traces share one numbering, so n bounds both the difference's
    // operands and the current trace.
    const std::size_t n = session.recordings.size() + session.derived.size();
    session.current = fields.count("current").value_or(0);
    // A layout this version does not know is shown overlaid.
    session.lanes = fields.text("layout") == LAYOUTS.at(1);
    if (!fields.ok())
        return std::nullopt;
    if (const auto difference = fields.object("difference")) {
        Fields d(*difference, QStringLiteral("difference: "), why);
        const auto of = d.array("of");
        const bool shown = d.flag("shown").value_or(true);
        if (!d.ok())
            return std::nullopt;
        const auto at = [&](qsizetype i) -> std::optional<std::size_t> {
            // Unless "of" is a list of two, `v` is a null value and not a number. Both look-ups
            // then give nothing, and the one check below covers a missing, short or long list as
            // well as a bad index.
            const QJsonValue v = of && of->size() == 2 ? of->at(i) : QJsonValue();
            const double x = v.toDouble(-1);
            if (!v.isDouble() || x < 0 || x != std::floor(x) || x >= static_cast<double>(n))
                return std::nullopt;
            return static_cast<std::size_t>(x);
        };
        const auto first = at(0), second = at(1);
        if (!first || !second || *first == *second) {
            why = QStringLiteral("difference: \"of\" is not two of the recordings");
            return std::nullopt;
        }
        session.difference = Difference{*first, *second, shown};
    }
    // The index n, one past the last trace, is allowed when there is a difference. With 2
    // recordings and 1 derived trace, current = 3 is kept if the session has a difference and
    // becomes 0 if not.
    if (session.current > n || (session.current == n && !session.difference))
        session.current = 0; // a trace that is not there: the first
    if (const auto view = fields.object("view")) {
        Fields v(*view, QStringLiteral("view: "), why);
        const auto first = v.number("first"), last = v.number("last");
        const auto low = v.number("low"), high = v.number("high");
        if (!v.ok())
            return std::nullopt;
        // A view that lacks an end, is empty or runs backwards is left unset without an error, so
        // the rest of the session still loads.
        if (first && last && *last > *first) {
            waveform::ViewRange range;
            range.first = *first;
            range.last = *last;
            // The window keeps its vertical range where none is given.
            range.low = low.value_or(0);
            range.high = high.value_or(0);
            session.view = range;
        }
    }
    if (const auto cursors = fields.object("cursors")) {
        Fields c(*cursors, QStringLiteral("cursors: "), why);
        // A cursor is checked as a whole number and not against a length, since no recording has
        // been read at this point.
        session.cursorA = c.count("a");
        session.cursorB = c.count("b");
        if (!c.ok())
            return std::nullopt;
    }
    if (const auto panel = fields.object("panel")) {
        Fields p(*panel, QStringLiteral("panel: "), why);
        session.panel = p.flag("shown").value_or(true);
        if (!p.ok())
            return std::nullopt;
    }
    if (const auto spectrum = fields.object("spectrum")) {
        Fields p(*spectrum, QStringLiteral("spectrum: "), why);
        Spectrum& s = session.spectrum;
        // The defaults differ: with nothing saved the spectrum is hidden, while the panel above is
        // shown.
        s.shown = p.flag("shown").value_or(false);
        s.window = p.text("window").value_or(s.window);
        s.segment = p.count("segment").value_or(0);
        s.decibels = p.choice("scale", SCALES).value_or(0) == 0;
        s.logFrequency = p.choice("frequency", AXES).value_or(0) == 1;
        s.spectrogram = p.choice("mode", MODES).value_or(0) == 1;
        if (!p.ok())
            return std::nullopt;
    }
    // An object of the wrong type, such as a "view" that is a list, skips its block and leaves a
    // reason in `why`. This check makes sure that such a session is refused even when no later
    // block has noticed.
    if (!fields.ok())
        return std::nullopt;
    return session;
}

std::optional<Session> readFile(const QString& name, QString& why) {
    platform::InputFile file;
    if (!file.open(name)) {
        why = messages::cannotOpen(name, file.error());
        return std::nullopt;
    }
    // Asking for one byte more than the limit tells a file that is too large from one of exactly
    // that size, without loading all of it.
    const auto bytes = file.read(LARGEST_FILE + 1);
    if (!bytes) {
        why = messages::cannotRead(name, file.error());
        return std::nullopt;
    }
    if (bytes->size() > LARGEST_FILE) {
        why = name + QStringLiteral(" is not a session: it is far too large for one");
        return std::nullopt;
    }
    // The file's name goes in because relative paths start from its folder. The reasons that come
    // back do not name the file, so the name is put before them.
    auto session = fromJson(*bytes, name, why);
    if (!session)
        why = name + QStringLiteral(": ") + why;
    return session;
}

// Opens what it can. `layers` holds the recordings that opened, without gaps, while `layerOf` has
// one entry per recording of the session. If the second of three fails, the first and third get
// layers 0 and 1, the second entry stays as created, and leftOut is 1.
Opened openRecordings(const Session& session) {
    Opened opened;
    auto state = std::make_unique<ReadState>();
    // The last file read, whose next channel is often the next recording.
    QString lastPath;
    std::optional<kelvane::Recording> last;
    for (const Recording& r : session.recordings) {
        // The entry is made before anything can fail, so a `continue` below still leaves layerOf
        // in step with the session's recordings.
        opened.layerOf.emplace_back();
        if (opened.layers.size() >= waveform::MAX_LAYERS) {
            // layerOf already counts this recording, hence the + 1: stopping at the ninth of 10
            // gives 10 - 9 + 1 = 2 left out. The resize below then adds the entries of those not
            // reached.
            const std::size_t rest = session.recordings.size() - opened.layerOf.size() + 1;
            opened.failures << QStringLiteral("%1 more: the window holds %2 recordings at the most")
                                   .arg(rest)
                                   .arg(waveform::MAX_LAYERS);
            opened.leftOut += rest;
            opened.layerOf.resize(session.recordings.size());
            break;
        }
        ++opened.leftOut; // until it is read
        // A recording from the same file as the one before reuses what is in memory. Resetting
        // `last` first keeps a failed read from leaving the previous file's data under the new
        // path; with `last` empty, the next recording tries its file again. Only neighbours gain:
        // a, b, a reads the first file twice.
        if (!last || r.path != lastPath) {
            last.reset();
            lastPath = r.path;
            // The system's reason when the file is gone or closed to the user.
            platform::InputFile probe;
            if (!probe.open(r.path)) {
                opened.failures << messages::cannotOpen(r.path, probe.error());
                continue;
            }
            QString why;
            last = readWhole(r.path, *state, why);
            if (!last) {
                opened.failures << why;
                continue;
            }
        }
        auto& recording = last;
        // A channel that does not exist fails this recording alone. `last` is kept, so the next
        // recording can still take another channel of the same file.
        if (!recording->useChannel(static_cast<int>(r.channel))) {
            opened.failures << QStringLiteral("%1 has no channel %2 (it has %3)")
                                   .arg(r.path)
                                   .arg(r.channel)
                                   .arg(recording->channelCount());
            continue;
        }
        if (recording->samples.empty()) {
            opened.failures << QStringLiteral("%1 holds no samples").arg(r.path);
            continue;
        }
        waveform::Layer layer;
        layer.trace = std::make_shared<const waveform::Trace>(
            waveform::Trace::ofChannel(*recording, waveform::Trace::Summarise::Later));
        layer.offset = r.offset;
        layer.shown = r.shown;
        // A recording without a readable colour gets one chosen by the layers opened before it, so
        // the order of the recordings matters.
        if (r.rgb) {
            layer.rgb = *r.rgb;
        } else {
            layer.rgb = waveform::nextColour(opened.layers);
        }
        // The size before push_back is the index the new layer is about to get, so this line has
        // to come first.
        opened.layerOf.back() = opened.layers.size();
        opened.layers.push_back(std::move(layer));
        // Takes back the count added at the top of the loop. A `continue` on the way skips this
        // line, which leaves the recording counted as left out.
        --opened.leftOut;
    }
    return opened;
}

} // namespace kelvane::session
