/*
 * Computes rate-distortion rows: a picture is coded at a list of settings, decoded again, and its
 * size, quality and times are recorded. The parse functions turn NAME=V1,V2 texts into settings,
 * the check functions refuse bad ones before work starts, and the two row functions code and
 * measure a single row in memory. TSweep ties them together: prepare() checks the settings and
 * gets the picture, then run() spreads the rows over a worker team and returns them in the order
 * of the settings. Progress and stop requests may come from other threads while run() works; they
 * share the stop flag, the done counter and, under m_Mutex, the status text and the list of
 * running encoders.
 */
#include "uSweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include "compression/uParallelSearch.h"
#include "image/uCores.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "uCodeListing.h"
#include "uTrace.h"

namespace vortanex {

namespace {

// Strips spaces and tabs at both ends; a text of nothing else becomes empty, which the callers
// test for.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole number or a real, every character used.
double parseNumber(const std::string& text, const std::string& what) {
    const std::string t = trim(text);
    // stod stops at the first character it can't use and reports how many it took, so "8x" gives
    // used = 1 against a length of 2 and is refused below.
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(t, &used);
    } catch (const std::exception&) {
        // stod throws when the text starts with no number or the number doesn't fit a double; zero
        // then never equals the length of a non-empty text, so both cases reach the same error.
        used = 0;
    }
    if (t.empty() || used != t.size()) throw ERangeError(what + ": '" + text + "' is not a number");
    return value;
}

// Items keep their blanks, since parseNumber trims them. "1,,2" yields "1", "" and "2", and the
// empty middle item is then refused as not a number, while "1,2," yields just "1" and "2".
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // "1,2," and "" name no value after the last comma; an empty item inside is an error.
    if (!items.empty() && trim(items.back()).empty()) items.pop_back();
    if (items.size() == 1 && trim(items.front()).empty()) items.clear(); // "," lists nothing
    return items;
}

std::int64_t millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The measures compare gives for `reproduction` against the source.
void measure(TSweepRow& row, const TPixels& source, const TPixels& reproduction, std::int64_t sourceBytes) {
    // The outer dimension of the pixels is the width, the inner one the height. row.bytes must be
    // set before this call, because both the ratio and the bits per pixel are computed from it.
    const auto width = static_cast<std::int64_t>(source.outer());
    const auto height = static_cast<std::int64_t>(source.inner());
    row.psnr = computePsnr(computeRmse(pixelPass(source, reproduction).sumSquares, width, height));
    row.ssim = fastSSIM(source, reproduction);
    row.ratio = sizeRatio(sourceBytes, row.bytes);
    row.bpp = bitsPerPixel(row.bytes, width, height).value_or(0.0);
}

} // namespace

// A method with alternative targets aims at the one varied, else at its default target.
TMethodValues sweepRowValues(const TSweepSettings& settings, const TMethodDescriptor& method, double value) {
    // Walks the method's own parameters rather than the given values, so a fixed value that this
    // method doesn't read is passed over without an error.
    TMethodValues values(method);
    for (const std::string& name : method.parameters) {
        const auto given = settings.values.find(name);
        if (given != settings.values.end()) values.set(name, given->second);
    }
    // The varied value is applied after the fixed ones and so replaces a fixed value of the same
    // name. When it is itself a target, settings.target is not consulted.
    if (method.hasTarget(settings.vary.name)) {
        values.setTarget(settings.vary.name, value);
        return values;
    }
    values.set(settings.vary.name, value);
    // Selects the chosen target at the value it already holds, whether given or the default; the
    // number stays the same.
    if (!settings.target.empty()) values.setTarget(settings.target, values.value(settings.target));
    return values;
}

// Splits at the first equals sign: "rmse=2,8,32" gives the name rmse and the values 2, 8 and 32.
// The name is checked before the list is read, so an unknown option is reported ahead of a bad
// number.
TSweepVary parseVary(const std::string& text, const TMethodDescriptor& method) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw ERangeError("'" + text + "' must be NAME=V1,V2,... (for example rmse=2,8,32)");
    TSweepVary vary;
    vary.name = trim(text.substr(0, equals));
    const TMethodParameter* parameter = findMethodParameter(vary.name);
    if (!parameter) throw ERangeError("'" + vary.name + "' is no encode option");
    if (!method.reads(vary.name)) throw ERangeError("the method " + method.name + " does not read '" + vary.name + "'");
    for (const std::string& item : splitList(text.substr(equals + 1))) {
        const double value = parseNumber(item, vary.name);
        checkParameterValue(*parameter, value);
        vary.values.push_back(value);
    }
    if (vary.values.empty()) throw ERangeError(vary.name + " lists no value");
    return vary;
}

std::vector<int> parseQualities(const std::string& text) {
    std::vector<int> qualities;
    for (const std::string& item : splitList(text)) {
        const double value = parseNumber(item, "JPEG quality");
        // Tested as a double before the cast, so 75.5 is refused instead of being cut to 75, and a
        // huge number never reaches the conversion to int. "75.0" is accepted as 75.
        if (value != std::floor(value) || value < 1 || value > 100)
            throw ERangeError("the JPEG quality " + trim(item) + " is not a whole number in 1 .. 100");
        qualities.push_back(static_cast<int>(value));
    }
    if (qualities.empty()) throw ERangeError("no JPEG quality is listed");
    return qualities;
}

TCodecSeries parseCodecSeries(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw ERangeError("'" + text + "' must be NAME=V1,V2,... (for example jp2=10,20,40); the codecs are " +
                          codecNames());
    TCodecSeries series;
    series.codec = trim(text.substr(0, equals));
    const TCodec* codec = findCodec(series.codec);
    if (codec == nullptr) throw ERangeError("there is no codec '" + series.codec + "'; the codecs are " + codecNames());
    for (const std::string& item : splitList(text.substr(equals + 1))) {
        const double value = parseNumber(item, series.codec + " " + codec->info().setting.name);
        // The codec itself knows which settings it takes, so the first value it refuses ends the
        // parsing with its own error.
        codec->checkSetting(value);
        series.settings.push_back(value);
    }
    if (series.settings.empty()) throw ERangeError("the codec " + series.codec + " lists no setting");
    return series;
}

// Encodes, serialises, decodes and measures one row without writing a file. The result is nullopt
// when a stop was requested before or during the encoding; failures leave as exceptions.
std::optional<TSweepRow> fractalSweepRow(const TSweepSettings& settings, double value, const TPixels& source,
                                         std::int64_t sourceBytes, const std::string& name,
                                         const TRowContext& context) {
    const TMethodDescriptor* method = findMethod(settings.method);
    if (!method) throw ERangeError("no encoding method is called '" + settings.method + "'");
    const TMethodValues values = sweepRowValues(settings, *method, value);
    TSweepRow row;
    row.codec = method->name;
    row.setting = settings.vary.name + "=" + formatGeneral(value);
    row.value = value;

    if (context.stop != nullptr && context.stop->load()) return std::nullopt;
    TFractalCompression encoder;
    // The source is shared by rows that may run at the same time, so this encoder works on pixels
    // of its own.
    encoder.setPicture(source.copy()); // the picture encode reads
    encoder.setEncoderThreads(context.encoderThreads);
    // Tells the caller when the encoder starts and ends, so that a stop or a progress query from
    // another thread can reach it. The encoder is a local object: every track(true) must be
    // followed by track(false) before it is destroyed, or the caller would keep a dangling
    // pointer.
    const auto track = [&](bool running) {
        if (context.track) context.track(encoder, running);
    };
    track(true);
    const auto start = std::chrono::steady_clock::now();
    try {
        method->encode(encoder, values);
    } catch (...) {
        // An exception leaves this function and destroys the encoder, so it has to be withdrawn
        // here first.
        track(false);
        throw;
    }
    // Read before track(false), so that waiting for the caller's lock doesn't count as encoding
    // time.
    row.encodeMs = millisecondsSince(start);
    track(false);
    // The encoder may return normally after being told to stop, with its work incomplete. The flag
    // is therefore read again, and the row is dropped instead of being measured.
    if (context.stop != nullptr && context.stop->load()) return std::nullopt;
    if (!encoder.hasRangeBlocks())
        throw ERangeError("with " + row.setting + " the picture '" + name + "' holds no whole range block");
    // A label for messages, built from the picture and the setting; the coded bytes stay in
    // memory.
    const std::string file = name + " (" + row.setting + ")";
    const std::vector<std::uint8_t> bytes = encoder.fciBytes(file);
    row.bytes = static_cast<std::int64_t>(bytes.size());

    // As compare sees the file: read back, decoded with 8 iterations at zoom 1.
    const auto decodeStart = std::chrono::steady_clock::now();
    // A fresh decoder starts from the bytes alone, so the measures show what the file holds and
    // not what the encoder still remembers. Loading and resizing count in the decoding time.
    TFractalCompression decoder;
    decoder.loadFCIBytes(bytes.data(), bytes.size(), file);
    TPixels decoded;
    if (!decoder.decode(decoded, 8, 1.0)) throw EFileError("the file of " + file + " holds no code");
    decoded.resize(decoder.m_Width, decoder.m_Height);
    row.decodeMs = millisecondsSince(decodeStart);
    measure(row, source, decoded, sourceBytes);
    return row;
}

// Unlike a fractal row, this one has no stop check: once started it runs to its end or throws.
TSweepRow codecSweepRow(const TCodec& codec, double setting, const TPixels& source, std::int64_t sourceBytes,
                        const std::string& name) {
    TSweepRow row;
    row.codec = codec.info().name;
    row.setting = codecSettingText(codec, setting);
    row.value = setting;
    const std::string file = name + " (" + row.codec + " " + row.setting + ")";
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint8_t> bytes = codec.encode(source, setting, file + codec.info().extensions.front());
    row.encodeMs = millisecondsSince(start);
    // The size has to be taken here, because the bytes are moved into decode below.
    row.bytes = static_cast<std::int64_t>(bytes.size());
    const auto decodeStart = std::chrono::steady_clock::now();
    const TPixels decoded = codec.decode(std::move(bytes), file);
    row.decodeMs = millisecondsSince(decodeStart);
    measure(row, source, decoded, sourceBytes);
    return row;
}

TSweep::TSweep(TSweepSettings settings) : m_Settings(std::move(settings)) {}

// Call before prepare(), which then reads no file. The given byte count becomes the numerator for
// the size ratios, and settings.input still serves as the picture's name in messages.
void TSweep::useSource(TPixels picture, std::int64_t bytes) {
    m_Source = std::move(picture);
    m_SourceBytes = bytes;
    m_SourceGiven = true;
}

void checkSweepMethod(const TSweepSettings& settings) {
    const TMethodDescriptor* method = findMethod(settings.method);
    if (!method) throw ERangeError("no encoding method is called '" + settings.method + "'");
    // Fixed values need only be known options within their range. The varied parameter below must
    // also be read by the method, since otherwise all its rows would be coded alike.
    for (const auto& [name, value] : settings.values) {
        const TMethodParameter* parameter = findMethodParameter(name);
        if (!parameter) throw ERangeError("'" + name + "' is no encode option");
        checkParameterValue(*parameter, value);
    }
    if (!settings.vary.name.empty()) {
        const TMethodParameter* parameter = findMethodParameter(settings.vary.name);
        if (!parameter) throw ERangeError("'" + settings.vary.name + "' is no encode option");
        if (!method->reads(settings.vary.name))
            throw EParameterError("the method " + method->name + " does not read '" + settings.vary.name + "'");
        for (double value : settings.vary.values) checkParameterValue(*parameter, value);
    }
    if (!settings.target.empty() && !method->hasTarget(settings.target))
        throw EParameterError("the method " + method->name + " has no target '" + settings.target + "'");
}

void checkSweepPicture(const TSweepSettings& settings, const TPixels& picture) {
    // The method pointer is not tested here, so checkSweepMethod must have accepted the settings
    // first.
    const TMethodDescriptor& method = *findMethod(settings.method);
    const auto width = checkedNarrow<std::uint16_t>(picture.outer(), "picture width");
    const auto height = checkedNarrow<std::uint16_t>(picture.inner(), "picture height");
    // A row's refusal names the varied value it comes with.
    for (double value : settings.vary.values) {
        try {
            // Builds the values exactly as fractalSweepRow will, so a combination the method
            // refuses for this picture size shows up before any encoding starts.
            sweepRowValues(settings, method, value).check(width, height);
        } catch (const EParameterError& e) {
            throw EParameterError("with " + settings.vary.name + "=" + formatGeneral(value) + ": " + e.what());
        }
    }
}

void checkCodecSeries(const std::vector<TCodecSeries>& codecs) {
    for (const TCodecSeries& series : codecs) {
        const TCodec* codec = findCodec(series.codec);
        if (codec == nullptr)
            throw ERangeError("there is no codec '" + series.codec + "'; the codecs are " + codecNames());
        for (double setting : series.settings) codec->checkSetting(setting);
        codec->requireLibrary(); // a missing library stops the work before its first row
    }
}

void TSweep::prepare() {
    // The flag is set as the last step, so a second call after success does nothing, while a call
    // after a failure goes through all the checks again.
    if (m_Prepared) return;
    checkSweepMethod(m_Settings);
    if (rowCount() == 0)
        throw ERangeError("the sweep has no rows: give values to vary, JPEG qualities or codec settings");
    for (int q : m_Settings.jpegQualities)
        if (q < 1 || q > 100) throw ERangeError("the JPEG quality " + std::to_string(q) + " is outside 1 .. 100");
    checkCodecSeries(m_Settings.codecs);
    // The encoder reads the picture as encode does, the measures as compare does.
    if (!m_SourceGiven) {
        m_Source = readCodecPicture(m_Settings.input);
        m_SourceBytes = fileSize(m_Settings.input);
    }
    checkSweepPicture(m_Settings, m_Source);
    m_Prepared = true;
}

// For example, 3 varied values, 2 JPEG qualities and one codec with 4 settings make 9 rows.
std::size_t TSweep::rowCount() const {
    std::size_t rows = m_Settings.vary.values.size() + m_Settings.jpegQualities.size();
    for (const TCodecSeries& series : m_Settings.codecs) rows += series.settings.size();
    return rows;
}

void TSweep::requestStop() {
    // The flag is set before the list is walked. An encoder already in the list is stopped by the
    // loop; one that registers later finds the flag set in the track callback of run() and is
    // stopped there. In the opposite order an encoder could slip between the two.
    m_Stop.store(true);
    std::lock_guard lock(m_Mutex);
    for (TFractalCompression* c : m_Running) c->requestStop();
}

double TSweep::progress() const {
    const std::size_t rows = rowCount();
    if (rows == 0) return 0.0;
    std::lock_guard lock(m_Mutex);
    // Running encodings add their own fraction: with 10 rows, 4 done and two encoders at 0.5, the
    // result is 0.5. An encoder leaves the list before its row is decoded and counted as done, so
    // the value can dip for that while. Codec rows count once they are finished.
    double running = 0.0;
    for (const TFractalCompression* c : m_Running) running += c->progress();
    return std::min(1.0, (static_cast<double>(m_Done.load()) + running) / static_cast<double>(rows));
}

std::string TSweep::status() const {
    std::lock_guard lock(m_Mutex);
    return m_Status;
}

std::vector<TSweepRow> TSweep::run() {
    prepare();
    // prepare() has refused unknown methods, so the pointer is valid here.
    const TMethodDescriptor& method = *findMethod(m_Settings.method);
    const std::size_t fractalRows = m_Settings.vary.values.size();
    // Every codec row as (codec, setting), the JPEG qualities first.
    std::vector<std::pair<const TCodec*, double>> codecRows;
    for (int q : m_Settings.jpegQualities) codecRows.emplace_back(findCodec("jpeg"), q);
    for (const TCodecSeries& series : m_Settings.codecs)
        for (double setting : series.settings) codecRows.emplace_back(findCodec(series.codec), setting);
    const std::size_t rows = rowCount();
    const auto cores = usableCores();
    const auto wanted = m_Settings.threads == 0 ? cores : m_Settings.threads;
    // Random Simple rows side by side would draw from the shared random sequence in the
    // order they happen to reach it, and give other codes on every run.
    const auto workers = method.drawsSharedRandom ? 1u : static_cast<unsigned>(std::min<std::size_t>(wanted, rows));
    {
        std::lock_guard lock(m_Mutex);
        m_Status = "Encoding " + std::to_string(rows) + " rows";
    }

    // Each job writes just the element of its own index, so the results need no lock; an element
    // left empty marks a row that was not finished.
    std::vector<std::optional<TSweepRow>> results(rows);
    std::mutex failureMutex;
    std::exception_ptr failure;
    // With 8 cores, 3 workers get 2 encoder threads each and 5 workers get 1. More workers than
    // cores would give 0, which is raised to 1.
    TRowContext context;
    // Rows run side by side; an encoding gets the cores no other row uses.
    context.encoderThreads = std::max(1u, cores / workers);
    context.stop = &m_Stop;
    context.track = [this](TFractalCompression& encoder, bool running) {
        std::lock_guard lock(m_Mutex);
        if (running) {
            m_Running.push_back(&encoder);
            // Registering and testing the flag happen under the same lock that requestStop() takes
            // for its loop, which closes the gap for an encoder that starts while a stop is being
            // requested.
            if (m_Stop.load()) encoder.requestStop();
        } else {
            // The encoder is sure to be found, because fractalSweepRow reports an end only after a
            // start.
            m_Running.erase(std::find(m_Running.begin(), m_Running.end(), &encoder));
        }
    };

    // Rows on the engine's worker team: each row is one job, its index its place in the
    // result, so the rows come back in order whatever finishes first.
    TWorkerTeam team(workers);
    team.forEach(rows, [&](std::size_t i, unsigned) {
        // Jobs not yet begun when the stop comes return at once and leave their element empty.
        if (m_Stop.load()) return;
        try {
            if (i < fractalRows) {
                results[i] = fractalSweepRow(m_Settings, m_Settings.vary.values[i], m_Source, m_SourceBytes,
                                             m_Settings.input, context);
            } else {
                // Codec rows follow the fractal ones: with 3 fractal rows, index 4 is
                // codecRows[1].
                const auto& [codec, setting] = codecRows[i - fractalRows];
                results[i] = codecSweepRow(*codec, setting, m_Source, m_SourceBytes, m_Settings.input);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            // Only the first failure is kept; later ones are often just a consequence of the stop
            // it causes.
            if (!failure) failure = std::current_exception();
            // Every other row is abandoned: the sweep has failed.
            m_Stop.store(true);
            // Taken while failureMutex is held. Nothing here takes the two in the opposite order,
            // and it must stay so to avoid a deadlock.
            std::lock_guard runningLock(m_Mutex);
            for (TFractalCompression* c : m_Running) c->requestStop();
            return;
        }
        if (results[i]) m_Done.fetch_add(1);
    });
    team.join();
    // Rethrown on the caller's thread after the join, when no job uses the local variables
    // captured above any more.
    if (failure) std::rethrow_exception(failure);

    // After a stop this holds just the finished rows, still in the order of the settings, though
    // possibly with gaps between them.
    std::vector<TSweepRow> done;
    for (auto& row : results)
        if (row) done.push_back(std::move(*row));
    {
        std::lock_guard lock(m_Mutex);
        m_Status = m_Stop.load() ? "Prerusene uzivatelom" : "Hotovo";
    }
    return done;
}

std::string sweepCsv(const std::vector<TSweepRow>& rows) {
    // A ratio or SSIM without a value becomes an empty field, so the columns stay aligned.
    const auto real = [](const std::optional<double>& v) { return v ? shortestReal(*v) : std::string(); };
    std::string csv = "codec,setting,bytes,bpp,ratio,psnr,ssim,encode_ms,decode_ms\n";
    for (const TSweepRow& r : rows)
        csv += r.codec + "," + r.setting + "," + std::to_string(r.bytes) + "," + shortestReal(r.bpp) + "," +
               real(r.ratio) + "," + shortestReal(r.psnr) + "," + real(r.ssim) + "," + std::to_string(r.encodeMs) +
               "," + std::to_string(r.decodeMs) + "\n";
    return csv;
}

} // namespace vortanex
