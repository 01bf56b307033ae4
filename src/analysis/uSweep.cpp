#include "uSweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <optional>
#include <thread>

#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uBitmapIO.h"
#include "io/uFileAccess.h"
#include "io/uJpegIO.h"
#include "metrics/uMetrics.h"
#include "compression/uQuadTreeRD.h"
#include "uCodeListing.h"
#include "uTrace.h"

namespace vortanex {

namespace {

constexpr double Unbounded = std::numeric_limits<double>::max();

std::uint16_t u16(const TParameterValues& v, const char* name) { return static_cast<std::uint16_t>(v.at(name)); }
std::uint8_t u8(const TParameterValues& v, const char* name) { return static_cast<std::uint8_t>(v.at(name)); }

// The values of one fractal row: the fixed ones, the varied one, and a mark naming the
// varied option (a method with alternative targets aims at the one being varied).
TParameterValues rowValues(const TSweepSettings& settings, double value) {
    TParameterValues values = settings.values;
    values[settings.vary.name] = value;
    values[VariedMark + settings.vary.name] = 1.0;
    return values;
}

// Quadtree RD aims at the varied target (lambda, target-bytes or target-psnr), else at
// the file size given by target-bytes.
TQuadTreeRDParams rdParams(const TParameterValues& v) {
    TQuadTreeRDParams p;
    p.quadMin = u8(v, "quad-min");
    p.quadMax = u8(v, "quad-max");
    p.lattice = u16(v, "lattice");
    p.lambda = v.at("lambda");
    p.targetBytes = static_cast<std::int64_t>(v.at("target-bytes"));
    p.targetPsnr = v.at("target-psnr");
    if (v.count(std::string(VariedMark) + "lambda"))
        p.target = TRDTarget::Lambda;
    else if (v.count(std::string(VariedMark) + "target-psnr"))
        p.target = TRDTarget::Psnr;
    else
        p.target = TRDTarget::Bytes;
    return p;
}

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole number or a real, every character used.
double parseNumber(const std::string& text, const std::string& what) {
    const std::string t = trim(text);
    std::size_t used = 0;
    double value = 0.0;
    try {
        value = std::stod(t, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (t.empty() || used != t.size()) throw ERangeError(what + ": '" + text + "' is not a number");
    return value;
}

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
    const auto width = static_cast<std::int64_t>(source.outer());
    const auto height = static_cast<std::int64_t>(source.inner());
    row.psnr = computePsnr(computeRmse(pixelPass(source, reproduction).sumSquares, width, height));
    row.ssim = fastSSIM(source, reproduction);
    row.ratio = sizeRatio(sourceBytes, row.bytes);
    row.bpp = bitsPerPixel(row.bytes, width, height).value_or(0.0);
}

} // namespace

const std::vector<TSweepParameter>& sweepParameters() {
    static const std::vector<TSweepParameter> parameters = {
        {"range-size", "Range block side (random-simple, all-simple)", 1, 255, true, 4},
        {"attempts", "Domain blocks tried per range block (random-simple)", 1, 2147483647, true, 1024},
        {"lattice", "Gap between domain blocks: their spacing is 2 * side + lattice - 1 (quadtree-rd: 0 unless given)", 0,
         65535, true, 1},
        {"max-error", "Mean squared error that ends a range block's search (all-simple)", -Unbounded, Unbounded, false,
         8},
        {"quad-min", "Smallest range side as a power of two (quadtree, quadtree-rd)", 0, 255, true, 2},
        {"quad-max", "Largest range side as a power of two (quadtree, quadtree-rd)", 0, 255, true, 7},
        {"rmse", "Mean squared error a block is coded with unsplit (quadtree)", -Unbounded, Unbounded, false, 8},
        {"block-rmse", "Mean squared error above which every class is searched (quadtree)", -Unbounded, Unbounded,
         false, 256},
        {"lambda", "Squared error traded for one bit (quadtree-rd, when varied)", 0, Unbounded, false, 100},
        {"target-bytes", "Largest .fci size in bytes (quadtree-rd, unless lambda or target-psnr is varied)", 1,
         9007199254740992.0, true, 16384},
        {"target-psnr", "Smallest decoded PSNR in dB (quadtree-rd, when varied)", 0, Unbounded, false, 32},
    };
    return parameters;
}

const std::vector<TSweepMethod>& sweepMethods() {
    // The same calls, with the same narrowing, as vortanex-cli encode makes.
    static const std::vector<TSweepMethod> methods = {
        {"quadtree",
         {"quad-min", "quad-max", "rmse", "block-rmse", "lattice"},
         [](TFractalCompression& c, const TParameterValues& v) {
             c.encodeQuadTree(u8(v, "quad-min"), u8(v, "quad-max"), v.at("rmse"), v.at("block-rmse"),
                              u16(v, "lattice"));
         },
         [](std::uint16_t width, std::uint16_t height, const TParameterValues& v) {
             // Without a picture the encoder checks its levels and lattice and stops there.
             TFractalCompression empty;
             empty.encodeQuadTree(u8(v, "quad-min"), u8(v, "quad-max"), v.at("rmse"), v.at("block-rmse"),
                                  u16(v, "lattice"));
             // The level tables refuse a largest domain that does not fit the picture.
             TFractalCompression sized;
             sized.m_Width = width;
             sized.m_Height = height;
             sized.computeLevelTables(u8(v, "quad-min"), u8(v, "quad-max"), u16(v, "lattice"));
         }},
        {"random-simple",
         {"range-size", "attempts", "lattice"},
         [](TFractalCompression& c, const TParameterValues& v) {
             c.encodeRandomSimple(u16(v, "range-size"), static_cast<std::int32_t>(v.at("attempts")), u16(v, "lattice"));
         },
         {}},
        {"all-simple",
         {"range-size", "lattice", "max-error"},
         [](TFractalCompression& c, const TParameterValues& v) {
             c.encodeAllSimple(u16(v, "range-size"), u16(v, "lattice"), v.at("max-error"));
         },
         {}},
        {"quadtree-rd",
         {"quad-min", "quad-max", "lattice", "lambda", "target-bytes", "target-psnr"},
         [](TFractalCompression& c, const TParameterValues& v) { c.encodeQuadTreeRD(rdParams(v)); },
         [](std::uint16_t width, std::uint16_t height, const TParameterValues& v) {
             const TQuadTreeRDParams p = rdParams(v);
             checkQuadTreeRDParams(p);
             TFractalCompression sized;
             sized.m_Width = width;
             sized.m_Height = height;
             sized.computeLevelTables(p.quadMin, p.quadMax, p.lattice);
         },
         {{"lattice", RDDefaultLattice}}},
    };
    return methods;
}

const TSweepParameter* findSweepParameter(const std::string& name) {
    for (const TSweepParameter& p : sweepParameters())
        if (p.name == name) return &p;
    return nullptr;
}

const TSweepMethod* findSweepMethod(const std::string& name) {
    for (const TSweepMethod& m : sweepMethods())
        if (m.name == name) return &m;
    return nullptr;
}

TParameterValues defaultParameterValues() {
    TParameterValues values;
    for (const TSweepParameter& p : sweepParameters()) values[p.name] = p.defaultValue;
    return values;
}

void checkParameterValue(const TSweepParameter& parameter, double value) {
    const std::string shown = formatGeneral(value);
    if (std::isnan(value)) throw ERangeError(parameter.name + ": NaN is not allowed");
    if (parameter.integer && value != std::floor(value))
        throw ERangeError(parameter.name + ": " + shown + " is not a whole number");
    if (value < parameter.minValue || value > parameter.maxValue)
        throw ERangeError(parameter.name + ": " + shown + " is outside " + formatGeneral(parameter.minValue) + " .. " +
                          formatGeneral(parameter.maxValue));
}

TSweepVary parseVary(const std::string& text, const TSweepMethod& method) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw ERangeError("'" + text + "' must be NAME=V1,V2,... (for example rmse=2,8,32)");
    TSweepVary vary;
    vary.name = trim(text.substr(0, equals));
    const TSweepParameter* parameter = findSweepParameter(vary.name);
    if (!parameter) throw ERangeError("'" + vary.name + "' is no encode option");
    if (std::find(method.parameters.begin(), method.parameters.end(), vary.name) == method.parameters.end())
        throw ERangeError("the method " + method.name + " does not read '" + vary.name + "'");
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
        if (value != std::floor(value) || value < 1 || value > 100)
            throw ERangeError("the JPEG quality " + trim(item) + " is not a whole number in 1 .. 100");
        qualities.push_back(static_cast<int>(value));
    }
    if (qualities.empty()) throw ERangeError("no JPEG quality is listed");
    return qualities;
}

TSweep::TSweep(TSweepSettings settings) : m_Settings(std::move(settings)) {}

void TSweep::prepare() {
    if (m_Prepared) return;
    const TSweepMethod* method = findSweepMethod(m_Settings.method);
    if (!method) throw ERangeError("no encoding method is called '" + m_Settings.method + "'");
    for (const auto& [name, value] : m_Settings.values) {
        const TSweepParameter* parameter = findSweepParameter(name);
        if (!parameter) throw ERangeError("'" + name + "' is no encode option");
        checkParameterValue(*parameter, value);
    }
    if (!m_Settings.vary.name.empty()) {
        const TSweepParameter* parameter = findSweepParameter(m_Settings.vary.name);
        if (!parameter) throw ERangeError("'" + m_Settings.vary.name + "' is no encode option");
        for (double value : m_Settings.vary.values) checkParameterValue(*parameter, value);
    }
    if (rowCount() == 0) throw ERangeError("the sweep has no rows: give values to vary or JPEG qualities");
    for (int q : m_Settings.jpegQualities)
        if (q < 1 || q > 100) throw ERangeError("the JPEG quality " + std::to_string(q) + " is outside 1 .. 100");
    // The encoder reads the picture as encode does, the measures as compare does.
    m_Source = readPictureGray(m_Settings.input);
    m_SourceBytes = fileSize(m_Settings.input);
    if (method->check) {
        const auto width = checkedNarrow<std::uint16_t>(m_Source.outer(), "picture width");
        const auto height = checkedNarrow<std::uint16_t>(m_Source.inner(), "picture height");
        for (double value : m_Settings.vary.values) {
            method->check(width, height, rowValues(m_Settings, value));
        }
    }
    m_Prepared = true;
}

std::size_t TSweep::rowCount() const { return m_Settings.vary.values.size() + m_Settings.jpegQualities.size(); }

void TSweep::requestStop() {
    m_Stop.store(true);
    std::lock_guard lock(m_Mutex);
    for (TFractalCompression* c : m_Running) c->requestStop();
}

double TSweep::progress() const {
    const std::size_t rows = rowCount();
    if (rows == 0) return 0.0;
    std::lock_guard lock(m_Mutex);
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
    std::optional<TTemporaryFolder> temporary;
    std::string directory = m_Settings.workDirectory;
    if (directory.empty()) {
        temporary.emplace("no temporary directory for the sweep's files can be made");
        directory = temporary->path();
    }
    const TSweepMethod& method = *findSweepMethod(m_Settings.method);
    const std::size_t fractalRows = m_Settings.vary.values.size();
    const std::size_t rows = rowCount();
    const auto cores = std::max(1u, std::thread::hardware_concurrency());
    const auto wanted = m_Settings.threads == 0 ? cores : m_Settings.threads;
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(wanted, rows));
    // Rows run side by side; an encoding gets the cores no other row uses.
    const unsigned encoderThreads = std::max(1u, cores / workers);
    {
        std::lock_guard lock(m_Mutex);
        m_Status = "Encoding " + std::to_string(rows) + " rows";
    }

    std::vector<std::optional<TSweepRow>> results(rows);
    std::atomic<std::size_t> next{0};
    std::mutex failureMutex;
    std::exception_ptr failure;

    const auto fractalRow = [&](std::size_t i) {
        const double value = m_Settings.vary.values[i];
        const TParameterValues values = rowValues(m_Settings, value);
        TSweepRow row;
        row.codec = method.name;
        row.setting = m_Settings.vary.name + "=" + formatGeneral(value);
        row.value = value;

        TFractalCompression encoder;
        encoder.setPicture(m_Source.copy()); // the picture encode reads, read once in prepare
        encoder.setEncoderThreads(encoderThreads);
        {
            std::lock_guard lock(m_Mutex);
            m_Running.push_back(&encoder);
        }
        const auto start = std::chrono::steady_clock::now();
        try {
            method.encode(encoder, values);
        } catch (...) {
            std::lock_guard lock(m_Mutex);
            m_Running.erase(std::find(m_Running.begin(), m_Running.end(), &encoder));
            throw;
        }
        row.encodeMs = millisecondsSince(start);
        {
            std::lock_guard lock(m_Mutex);
            m_Running.erase(std::find(m_Running.begin(), m_Running.end(), &encoder));
        }
        if (m_Stop.load()) return std::optional<TSweepRow>();
        if (!encoder.hasRangeBlocks())
            throw ERangeError("with " + row.setting + " the picture '" + m_Settings.input +
                              "' holds no whole range block");
        const std::string file = directory + "/row" + std::to_string(i) + ".fci";
        encoder.saveFCI(file);
        row.bytes = fileSize(file);

        // As compare sees the file: read back, decoded with 8 iterations at zoom 1.
        const auto decodeStart = std::chrono::steady_clock::now();
        TFractalCompression decoder;
        decoder.loadFCI(file);
        TPixels decoded;
        if (!decoder.decode(decoded, 8, 1.0)) throw EFileError("the sweep's file of " + row.setting + " holds no code");
        decoded.resize(decoder.m_Width, decoder.m_Height);
        row.decodeMs = millisecondsSince(decodeStart);
        std::remove(file.c_str());
        measure(row, m_Source, decoded, m_SourceBytes);
        return std::optional<TSweepRow>(std::move(row));
    };

    const auto jpegRow = [&](std::size_t i) {
        const int quality = m_Settings.jpegQualities[i];
        TSweepRow row;
        row.codec = "jpeg";
        row.setting = "quality=" + std::to_string(quality);
        row.value = quality;
        const std::string file = directory + "/row" + std::to_string(fractalRows + i) + ".jpg";
        const auto start = std::chrono::steady_clock::now();
        writeJpegGray(file, m_Source, quality);
        row.encodeMs = millisecondsSince(start);
        row.bytes = fileSize(file);
        const auto decodeStart = std::chrono::steady_clock::now();
        const TPixels decoded = readJpegGray(file);
        row.decodeMs = millisecondsSince(decodeStart);
        std::remove(file.c_str());
        measure(row, m_Source, decoded, m_SourceBytes);
        return std::optional<TSweepRow>(std::move(row));
    };

    const auto work = [&] {
        while (!m_Stop.load()) {
            const std::size_t i = next.fetch_add(1);
            if (i >= rows) break;
            try {
                results[i] = i < fractalRows ? fractalRow(i) : jpegRow(i - fractalRows);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                // Every other row is abandoned: the sweep has failed.
                m_Stop.store(true);
                std::lock_guard runningLock(m_Mutex);
                for (TFractalCompression* c : m_Running) c->requestStop();
                break;
            }
            m_Done.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);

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
    const auto real = [](const std::optional<double>& v) { return v ? shortestReal(*v) : std::string(); };
    std::string csv = "codec,setting,bytes,bpp,ratio,psnr,ssim,encode_ms,decode_ms\n";
    for (const TSweepRow& r : rows)
        csv += r.codec + "," + r.setting + "," + std::to_string(r.bytes) + "," + shortestReal(r.bpp) + "," +
               real(r.ratio) + "," + shortestReal(r.psnr) + "," + real(r.ssim) + "," + std::to_string(r.encodeMs) +
               "," + std::to_string(r.decodeMs) + "\n";
    return csv;
}

} // namespace vortanex
