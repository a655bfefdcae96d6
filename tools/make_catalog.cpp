// make-catalog: writes a catalogue of made-up rows, as many as asked (a
// million in well under a minute), for trying the archive window and its
// benchmark on a catalogue far larger than any folder at hand. The rows go
// through the catalogue's own code (bound parameters, transactions of many
// rows); their files do not exist.
#include "catalog/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kelvane::catalog;

// Fills a database with synthetic recordings, each a sine whose peaks, RMS and timings follow from
// one amplitude and one frequency. main checks the options, opens the database and draws the
// random values; madeUp turns them and the row's index into a Row, wrapping values as cells that
// set puts in their columns. Rows gather in a batch that goes to Database::write when full or at
// the last row, and a failed write ends the run.
Cell text(std::string value) {
    return {Cell::Text, 0, 0, std::move(value)};
}

Cell integer(std::int64_t value) {
    return {Cell::Integer, value, 0, {}};
}

Cell real(double value) {
    return {Cell::Real, 0, value, {}};
}

// The column must be a name columnIndex knows, because its result indexes cells directly.
void set(Row& row, const char* column, Cell cell) {
    row.cells[static_cast<std::size_t>(columnIndex(column))] = std::move(cell);
}

// A made-up recording of unit `serial`: a sine of `amplitude` counts at
// `frequency` Hz, 60000 samples at 4096 a second.
Row madeUp(std::int64_t i, int serial, double amplitude, double frequency, std::int64_t mtimeNs) {
    Row row;
    row.recording = true;
    // The row index picks one of five years and, every five rows, the next of twelve months: i = 7
    // gives 2022-2.
    const std::string folder = "/archive/unit-" + std::to_string(serial) + "/" +
                               std::to_string(2020 + i % 5) + "-" + std::to_string(1 + i / 5 % 12);
    // Taking the index into the name keeps the paths of one run distinct.
    const std::string name = "rec-" + std::to_string(1000000 + i) + ".owf";
    constexpr double PERIOD = 1.0 / 4096, UNITS = 0.001;
    // A sine's RMS is its peak over the square root of two: 1000 counts give about 707.1, or
    // 0.7071 once scaled by UNITS.
    const double rmsCounts = amplitude / std::numbers::sqrt2;
    set(row, "path", text(folder + "/" + name));
    set(row, "folder", text(folder));
    set(row, "name", text(name));
    set(row, "size", integer(59 + 2 * 60000));
    set(row, "mtime_ns", integer(mtimeNs));
    set(row, "format", text("owf"));
    set(row, "test_type", text("A"));
    set(row, "serial", text("UNIT-" + std::to_string(serial)));
    set(row, "units", text("V"));
    set(row, "units_per_count", real(UNITS));
    set(row, "bits", integer(12));
    set(row, "offset", integer(0));
    set(row, "sample_period_s", real(PERIOD));
    set(row, "samples", integer(60000));
    set(row, "samples_expected", integer(60000));
    set(row, "duration_s", real(60000 * PERIOD));
    // Rounded once so that the integer extremes and their scaled values agree: an amplitude of
    // 1234.6 gives -1235, 1235 and 2470 counts.
    const auto peak = static_cast<std::int64_t>(std::lround(amplitude));
    set(row, "min", integer(-peak));
    set(row, "max", integer(peak));
    set(row, "peak_to_peak", integer(2 * peak));
    set(row, "mean", real(0.01 * static_cast<double>(i % 7)));
    set(row, "rms", real(rmsCounts));
    set(row, "ac_rms", real(rmsCounts));
    set(row, "min_value", real(static_cast<double>(-peak) * UNITS));
    set(row, "max_value", real(static_cast<double>(peak) * UNITS));
    set(row, "peak_to_peak_value", real(static_cast<double>(2 * peak) * UNITS));
    set(row, "mean_value", real(0.01 * static_cast<double>(i % 7) * UNITS));
    set(row, "rms_value", real(rmsCounts * UNITS));
    set(row, "ac_rms_value", real(rmsCounts * UNITS));
    set(row, "frequency_hz", real(frequency));
    set(row, "period_s", real(1 / frequency));
    set(row, "duty_cycle", real(0.5));
    set(row, "rise_time_s", real(0.292 / frequency));
    set(row, "fall_time_s", real(0.292 / frequency));
    // The envelope of the sine: ENVELOPE_PAIRS pairs of little-endian min, max.
    std::string envelope;
    envelope.reserve(4 * ENVELOPE_PAIRS);
    const double cycles = frequency * 60000 * PERIOD;
    for (int k = 0; k < ENVELOPE_PAIRS; ++k) {
        const double a = std::sin(2 * std::numbers::pi * cycles * k / ENVELOPE_PAIRS);
        const double b = std::sin(2 * std::numbers::pi * cycles * (k + 1) / ENVELOPE_PAIRS);
        // From half a cycle per slice on, the sine at the slice's two ends says little about its
        // extremes, so the full swing is used. With a whole number of cycles per slice both ends
        // would have the same phase and the envelope would be flat.
        const bool wraps = cycles / ENVELOPE_PAIRS >= 0.5;
        const auto lo = static_cast<std::int16_t>(amplitude * (wraps ? -1 : std::min(a, b)));
        const auto hi = static_cast<std::int16_t>(amplitude * (wraps ? 1 : std::max(a, b)));
        for (const std::int16_t v : {lo, hi}) {
            // Going through the unsigned type splits a negative value into its two's complement
            // bytes: -2 is 0xFFFE, stored as FE then FF.
            envelope += static_cast<char>(static_cast<std::uint16_t>(v) & 0xFF);
            envelope += static_cast<char>(static_cast<std::uint16_t>(v) >> 8);
        }
    }
    set(row, "envelope", {Cell::Blob, 0, 0, std::move(envelope)});
    return row;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes a catalogue of made-up recordings' rows.");
    parser.addHelpOption();
    parser.addPositionalArgument("db", "The catalogue to write (made if missing).");
    parser.addOptions({
        {"rows", "Rows to add (default 1000000).", "n", "1000000"},
        {"serials", "Units the rows are shared among (default 50).", "n", "50"},
        {"seed", "The seed of the made-up values (default 1).", "n", "1"},
    });
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    bool rowsOk = false, serialsOk = false;
    const qlonglong rows = parser.value("rows").toLongLong(&rowsOk);
    const int serials = parser.value("serials").toInt(&serialsOk);
    // The flags matter because a failed conversion yields 0, which is a valid row count. At least
    // one serial is needed for the range 1 to serials below.
    if (!rowsOk || !serialsOk || rows < 0 || serials < 1) {
        std::fprintf(stderr, "make-catalog: an option's value is out of range (see --help)\n");
        return 2;
    }
    QString why;
    const auto db = Database::open(parser.positionalArguments()[0].toStdString(), why);
    if (!db) {
        std::fprintf(stderr, "make-catalog: %s\n", qPrintable(why));
        return 1;
    }
    std::mt19937_64 random(parser.value("seed").toULongLong());
    std::uniform_real_distribution<double> amplitude(100, 2000), frequency(5, 500);
    std::uniform_int_distribution<int> serial(1, serials);
    // Nanoseconds, as the mtime_ns column holds; each row is then one minute later than the one
    // before.
    const std::int64_t start = 1'600'000'000LL * 1'000'000'000;
    constexpr std::int64_t BATCH = 20000;
    std::vector<Row> batch;
    batch.reserve(BATCH);
    for (std::int64_t i = 0; i < rows; ++i) {
        batch.push_back(madeUp(i, serial(random), amplitude(random), frequency(random),
                               start + i * 60'000'000'000LL));
        // The second test flushes a short last batch: 50000 rows go out as 20000, 20000 and 10000.
        if (static_cast<std::int64_t>(batch.size()) == BATCH || i + 1 == rows) {
            if (!db->write(batch, {}, why)) {
                std::fprintf(stderr, "make-catalog: %s\n", qPrintable(why));
                return 1;
            }
            batch.clear();
        }
    }
    return 0;
}
