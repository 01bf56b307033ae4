/*
 * Measures pictures against curves, one row for each picture and setting, where a curve is the
 * fractal method with one varied parameter or a codec with its settings. planStudy fixes the
 * pictures and the row order; prepare fills in rows that an earlier run left in rows.csv; run
 * computes the rest on a worker team while the calling thread rewrites rows.csv; writeOutputs then
 * adds the summary and charts from run's result. Workers, writer and progress calls share m_Rows,
 * m_Current and m_Running under m_Mutex, while the stop flag and the done count are atomics.
 */
#include "uStudy.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "compression/uParallelSearch.h"
#include "compression/uRandom.h"
#include "image/uCores.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uFileAccess.h"

namespace vortanex {

namespace {

namespace fs = std::filesystem;

constexpr const char* RowsFile = "rows.csv";
constexpr const char* SummaryFile = "summary.csv";
constexpr const char* ParametersFile = "study.json";
// parseStudyRowsCsv compares this text exactly and expects its 10 columns, so a change here has to
// go into studyRowsCsv and the parser as well, and makes existing rows.csv files unreadable.
constexpr const char* RowsHeader = "picture,codec,setting,bytes,bpp,ratio,psnr,ssim,encode_ms,decode_ms";
// Stands in the picture column of the summary rows that average over the pictures. planStudy
// refuses a picture with this stem, whose chart would take the name of the mean chart.
constexpr const char* MeanPicture = "mean";
// The leading dot keeps this file out of listPictures, which passes over hidden names.
constexpr const char* LockFile = ".vortanex-study.lock";
// rows.csv is rewritten whole as rows finish, but not more often than this: a killed run
// loses at most the rows of the last quarter second.
constexpr auto RowsWriteInterval = std::chrono::milliseconds(250);

// Random Simple draws from the one sequence of the program: its rows take turns, each
// starting the sequence where a program starts it.
std::mutex g_RandomRows;

// Drops the last extension: "cat.v2.png" gives "cat.v2". A name without a stem, such as one that
// ends in a slash, is returned whole, so a chart name has something after its prefix.
std::string stemOf(const std::string& name) {
    const std::string stem = fs::path(name).stem().string();
    return stem.empty() ? name : stem;
}

// The picture files of the study's arguments: files as given, folders' visible regular
// files in the order of their names. An argument that is neither is skipped.
std::vector<std::string> listPictures(const std::vector<std::string>& arguments, std::vector<TStudySkipped>& skipped,
                                      const std::string& outDirectory) {
    std::vector<std::string> files;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_directory(argument, error)) {
            // Charts written as rd-*.png into a folder of pictures would become pictures of the
            // next run. fs::equivalent compares the folders themselves, so another spelling of the
            // same path is caught too; the existence test comes first because it needs both paths
            // to exist.
            if (!outDirectory.empty() && fs::exists(outDirectory, error) &&
                fs::equivalent(argument, outDirectory, error))
                throw EParameterError("the output folder '" + outDirectory +
                                      "' is a folder of the study's pictures: give the study a folder of its own");
            std::vector<std::string> inFolder;
            for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
                const std::string name = entry.path().filename().string();
                if (name.empty() || name[0] == '.') continue;
                std::error_code kind;
                if (entry.is_regular_file(kind)) inFolder.push_back(entry.path().string());
            }
            // When the folder cannot be opened the iterator starts at its end, so the loop above
            // runs zero times and the reason shows up here.
            if (error) {
                skipped.push_back({argument, "the folder cannot be read: " + error.message()});
                continue;
            }
            // Directory iteration has no fixed order, and the order of the pictures is part of
            // study.json: unsorted, a resumed run could look like another study.
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else {
            // Passed on without a look at the file; planStudy reads it and records the reason when
            // that fails.
            files.push_back(argument);
        }
    }
    return files;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles inner quotes:
// a"b,c becomes "a""b,c". splitCsvLine undoes exactly this.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// A missing value becomes an empty field, which parseStudyRowsCsv reads back as missing, not as
// zero.
std::string optionalReal(const std::optional<double>& v) { return v ? shortestReal(*v) : std::string(); }

std::string joinedSettings(const std::vector<double>& values) {
    std::string text;
    for (double v : values) text += (text.empty() ? "" : ",") + formatGeneral(v);
    return text;
}

// The curve names of the settings, in order: the method's, then each codec's.
std::vector<std::string> curvesOf(const TStudySettings& settings) {
    std::vector<std::string> curves;
    if (!settings.fractal.vary.values.empty()) curves.push_back(settings.fractal.method);
    for (const TCodecSeries& series : settings.codecs) {
        // The method's name is already in the list, so it is checked as well. Rows are tied to
        // their curve by this name alone, and two curves of one name would merge in the summary
        // and in the resume index.
        if (std::find(curves.begin(), curves.end(), series.codec) != curves.end())
            throw EParameterError("--codec " + series.codec + " is given twice: list all its settings in one --codec " +
                                  series.codec + "=V1,V2,...");
        curves.push_back(series.codec);
    }
    return curves;
}

// Everything the rows depend on, as study.json keeps it.
nlohmann::json parametersJson(const TStudySettings& settings, const TStudyPlan& plan) {
    // run writes this object and prepare compares a stored one with it as a whole, so a setting
    // that changes the rows belongs in here; otherwise old rows would be mixed with new ones.
    nlohmann::json json;
    // The number of the format: parametersDiffer reports a file with any other number as written
    // by another version. Raise it when the layout changes.
    json["study"] = 1;
    nlohmann::json fractal = nullptr;
    if (!settings.fractal.vary.values.empty()) {
        // The name must be one that findMethod knows. Both callers have a plan by now, and
        // planStudy passes these settings to checkSweepMethod first.
        const TMethodDescriptor& method = *findMethod(settings.fractal.method);
        nlohmann::json fixed = nlohmann::json::object();
        for (const std::string& name : method.parameters) {
            // The varied parameter is left out because its values have their own list, and the
            // targets because just the one aimed at is added below.
            if (name == settings.fractal.vary.name || method.hasTarget(name)) continue;
            const auto given = settings.fractal.values.find(name);
            // A parameter the settings do not give stays out of the JSON, so giving it explicitly
            // makes another study even when the value equals the default.
            if (given != settings.fractal.values.end()) fixed[name] = given->second;
        }
        // The target a non-target variation aims at, with its value.
        std::string target = settings.fractal.target;
        // With no target named, the method's first one is taken, unless the varied parameter is
        // itself a target and so already says what is aimed at.
        if (target.empty() && !method.targets.empty() && !method.hasTarget(settings.fractal.vary.name))
            target = method.targets.front();
        if (!target.empty() && !method.hasTarget(settings.fractal.vary.name)) {
            const auto given = settings.fractal.values.find(target);
            // A target without a given value is recorded as 0, so the entry is there whenever a
            // target applies.
            fixed[target] = given != settings.fractal.values.end() ? given->second : 0.0;
        }
        // The values are an array and compare in order: 1,2 and 2,1 count as different studies.
        fractal = {{"method", method.name},
                   {"vary", settings.fractal.vary.name},
                   {"values", settings.fractal.vary.values},
                   {"target", target},
                   {"parameters", fixed}};
    }
    // Stays null when there is no fractal curve, which parametersDiffer words as "no fractal
    // curve".
    json["fractal"] = fractal;
    nlohmann::json codecs = nlohmann::json::array();
    for (const TCodecSeries& series : settings.codecs)
        codecs.push_back({{"codec", series.codec}, {"settings", series.settings}});
    json["codecs"] = codecs;
    nlohmann::json pictures = nlohmann::json::array();
    // The path is not stored, so pictures moved to another folder still match by name, size, byte
    // count and fingerprint.
    for (const TStudyPicture& p : plan.pictures)
        pictures.push_back({{"name", p.name},
                            {"width", p.width},
                            {"height", p.height},
                            {"bytes", p.fileBytes},
                            {"fingerprint", p.fingerprint}});
    json["pictures"] = pictures;
    return json;
}

// Why two parameter sets give other rows, in words.
std::string parametersDiffer(const nlohmann::json& stored, const nlohmann::json& current) {
    // Called once the two objects are known to differ. The tests go from format to fractal curve
    // to codecs to pictures and the first difference found is reported, so a later one may exist
    // beside it.
    if (stored.value("study", 0) != 1) return "it was written by another version of this program";
    if (stored["fractal"] != current["fractal"]) {
        const auto describe = [](const nlohmann::json& f) {
            if (f.is_null()) return std::string("no fractal curve");
            std::string text =
                "method " + f.value("method", std::string()) + " with " + f.value("vary", std::string()) + "=";
            std::vector<double> values;
            if (f.contains("values") && f["values"].is_array())
                for (const auto& v : f["values"])
                    if (v.is_number()) values.push_back(v.get<double>());
            text += joinedSettings(values);
            if (f.contains("parameters")) text += " and " + f["parameters"].dump();
            return text;
        };
        return "its fractal curve is " + describe(stored["fractal"]) + ", this study's " + describe(current["fractal"]);
    }
    if (stored["codecs"] != current["codecs"]) {
        const auto describe = [](const nlohmann::json& codecs) {
            std::string text;
            if (codecs.is_array())
                for (const auto& c : codecs) {
                    std::vector<double> values;
                    if (c.contains("settings") && c["settings"].is_array())
                        for (const auto& v : c["settings"])
                            if (v.is_number()) values.push_back(v.get<double>());
                    text +=
                        (text.empty() ? "" : " ") + c.value("codec", std::string("?")) + "=" + joinedSettings(values);
                }
            return text.empty() ? std::string("none") : text;
        };
        return "its codecs are " + describe(stored["codecs"]) + ", this study's " + describe(current["codecs"]);
    }
    const nlohmann::json& a = stored["pictures"];
    const nlohmann::json& b = current["pictures"];
    if (!a.is_array()) return "its list of pictures is damaged";
    // Pictures are paired by name and not by position, so that one added picture is reported as
    // such and not as a change to all that follow it.
    for (const auto& p : b) {
        const auto same =
            std::find_if(a.begin(), a.end(), [&](const auto& q) { return q.value("name", "") == p.value("name", ""); });
        if (same == a.end()) return "it has no picture '" + p.value("name", std::string()) + "'";
        // The byte count is part of the entry, so a file saved again with the same pixels but
        // another length ends here too; the rows are measured against that length.
        if (*same != p) return "its picture '" + p.value("name", std::string()) + "' had other pixels or another size";
    }
    for (const auto& q : a) {
        const auto same =
            std::find_if(b.begin(), b.end(), [&](const auto& p) { return p.value("name", "") == q.value("name", ""); });
        if (same == b.end())
            return "it has the picture '" + q.value("name", std::string()) + "', which this study lacks";
    }
    // Reached when each picture has an equal partner in the other list, which leaves the order.
    return "its pictures come in another order";
}

// Fields of one CSV line; false for an unterminated quote.
bool splitCsvLine(const std::string& line, std::vector<std::string>& fields) {
    // Walks the line with one flag for being inside quotes. "a""b,c",x gives the two fields a"b,c
    // and x: the doubled quote becomes one, the comma inside the quotes is kept, the next one
    // separates.
    fields.clear();
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Tested before the closing quote, since a quote followed by another is a literal one;
            // the extra step skips its twin.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            // A moved-from string holds an unspecified value, so it is emptied before the next
            // field is collected.
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no comma after it. An empty line therefore gives one empty field, not
    // none.
    fields.push_back(std::move(field));
    return !quoted;
}

// from_chars stops quietly at the first character that does not fit, so the end pointer is
// compared too: "12x" is refused although 12 was read. Empty text and numbers out of range fail as
// well, but value may have been changed by then when false is returned.
template <typename Number>
bool parseWhole(const std::string& text, Number& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The same whole-text rule for doubles. from_chars ignores the locale, so the decimal sign is a
// point whatever the user's settings are.
bool parseReal(const std::string& text, double& value) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The study's hold on its folder for as long as it runs: a second study there at the same
// time would overwrite the first one's rows. The system lets go of it when the process
// ends, however it ends.
class TFolderLock {
public:
    explicit TFolderLock(const fs::path& folder) {
        const std::string path = (folder / LockFile).string();
        // O_CLOEXEC matters because a flock belongs to the open file, which a started program
        // would inherit: it could keep the folder locked after this process has ended.
        m_Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_Fd < 0)
            throw EFileError("cannot write in the output folder '" + folder.string() + "': " + std::strerror(errno));
        // LOCK_NB makes a held lock fail at once instead of waiting for the other study. The
        // destructor does not run for a constructor that throws, so the descriptor is closed by
        // hand before the throw.
        if (::flock(m_Fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_Fd);
            throw EFileError("another study is running in the folder '" + folder.string() + "'");
        }
    }
    // Closing the descriptor gives up the lock. The file stays: if it were deleted, one process
    // could lock the old file and another a new one of the same name, and both would believe they
    // hold the folder.
    ~TFolderLock() { ::close(m_Fd); }
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

private:
    int m_Fd = -1;
};

// A run killed while it rewrote one of its files leaves that file's hidden temporary
// (".rows.csv.AbC123", as the atomic writer names them) beside it; the next run, holding
// the folder, removes them.
void removeStaleTemporaries(const fs::path& folder) {
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The shape is a dot, the target's name, a dot and six characters, so the shortest has 9.
        // In ".rows.csv.AbC123", 16 characters long, the second dot is at index 9 and the target
        // is the 8 characters from index 1, "rows.csv".
        if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') continue;
        const std::string target = name.substr(1, name.size() - 8);
        // Only names that a study writes are matched, so other programs' hidden files stay. For
        // charts the length must be above 7 because "rd-" and the extension alone make 7, and a
        // chart has a stem between them.
        const bool ours =
            target == RowsFile || target == SummaryFile || target == ParametersFile ||
            (target.rfind("rd-", 0) == 0 && (target.size() > 7 && (target.substr(target.size() - 4) == ".svg" ||
                                                                   target.substr(target.size() - 4) == ".png")));
        std::error_code kind;
        if (ours && entry.is_regular_file(kind)) fs::remove(entry.path(), error);
    }
}

} // namespace

// Gives 16 hex digits that tell whether a picture is still the one planned. study.json keeps them,
// so a change to the start value, the multiplier or the byte order makes existing folders count as
// other studies.
std::string studyFingerprint(const TPixels& pixels) {
    // FNV-1a over the size and the gray levels, column by column.
    std::uint64_t hash = 1469598103934665603ull;
    // The unsigned product wraps modulo 2^64, which the hash relies on.
    const auto mix = [&](std::uint64_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    // The size goes in first, so a 2 by 3 and a 3 by 2 picture with the same six bytes differ.
    // Each number is taken as 8 bytes, lowest first, by shifting, so the machine's byte order has
    // no influence.
    for (std::uint64_t v : {static_cast<std::uint64_t>(pixels.outer()), static_cast<std::uint64_t>(pixels.inner())})
        for (int shift = 0; shift < 64; shift += 8) mix((v >> shift) & 0xFF);
    const std::uint8_t* data = pixels.data();
    const std::size_t count = pixels.outer() * pixels.inner();
    for (std::size_t i = 0; i < count; ++i) mix(data[i]);
    // Room for 16 digits and the closing zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// "cat.png" with ".svg" gives "rd-cat.svg". The picture's own extension is lost, so cat.png and
// cat.bmp would collide; planStudy refuses such pairs.
std::string studyChartName(const std::string& pictureName, const std::string& extension) {
    return "rd-" + stemOf(pictureName) + extension;
}

TStudyPlan planStudy(const TStudySettings& settings) {
    std::vector<TStudyInput> inputs;
    // Each path becomes an input without pixels, name or byte count, so files and pictures in
    // memory go through the same checks below.
    for (const std::string& path : settings.pictures) inputs.push_back({path, nullptr, {}, 0});
    return planStudy(settings, inputs);
}

// Builds the plan and tells two kinds of trouble apart: a picture that cannot be read or used goes
// to plan.skipped with its reason, while settings or names that make the study ambiguous throw and
// end the planning.
TStudyPlan planStudy(const TStudySettings& settings, const std::vector<TStudyInput>& inputs) {
    TStudyPlan plan;
    const bool fractal = !settings.fractal.vary.values.empty();
    if (fractal) checkSweepMethod(settings.fractal);
    checkCodecSeries(settings.codecs);
    plan.curves = curvesOf(settings);
    if (plan.curves.empty())
        throw EParameterError("the study has no curve: give the method's values with --vary, or --codec NAME=V1,...");
    // The summary compares the other curves with the reference, so without rows of its own there
    // would be nothing to compare with. The message lists the curves that could be chosen.
    if (std::find(plan.curves.begin(), plan.curves.end(), settings.reference) == plan.curves.end()) {
        std::string curves;
        for (const std::string& c : plan.curves) curves += (curves.empty() ? "" : ", ") + c;
        throw EParameterError("the reference '" + settings.reference + "' is none of the study's curves (" + curves +
                              "): add --codec " + settings.reference + "=V1,... or choose --reference among them");
    }
    if (inputs.empty()) throw EParameterError("the study names no picture");

    // Two maps because two distinct names can still share a chart; the stored path or name lets
    // the message name both pictures.
    std::map<std::string, std::string> names, charts; // name or chart -> path
    // A file (read here) or a picture in memory: checked, named, and taken or skipped.
    const auto take = [&](TStudyPicture picture) {
        const std::string label = picture.pixels ? picture.name : picture.path;
        try {
            // Declared ahead of the reference that may be bound to it. Pixels read from a file are
            // dropped when this picture is done, so planning holds one such picture at a time; run
            // reads it again and checks it by its fingerprint.
            TPixels read;
            if (!picture.pixels) read = readCodecPicture(picture.path);
            const TPixels& pixels = picture.pixels ? *picture.pixels : read;
            // The method may have demands on a picture, which do not matter in a study of codecs
            // alone.
            if (fractal) checkSweepPicture(settings.fractal, pixels);
            picture.width = pixels.outer();
            picture.height = pixels.inner();
            if (!picture.pixels) picture.fileBytes = fileSize(picture.path);
            picture.fingerprint = studyFingerprint(pixels);
        } catch (const VortanexError& e) {
            // Only the program's own errors make a skipped picture; others, such as running out of
            // memory, end the planning.
            plan.skipped.push_back({label, e.what()});
            return;
        }
        // Outside the try block, so a clash of names reaches the caller instead of being filed as
        // a skipped picture. Two folders that each hold a cat.png are the common case.
        const auto named = names.emplace(picture.name, label);
        if (!named.second)
            throw EParameterError("two pictures are called '" + picture.name + "' ('" + named.first->second +
                                  "' and '" + label + "'): the rows name pictures by their file names");
        const std::string chart = studyChartName(picture.name, "");
        // A picture "mean.png" would write rd-mean.svg, the same file as the chart of the mean
        // curves.
        if (stemOf(picture.name) == MeanPicture)
            throw EParameterError("the picture '" + label + "' would be taken for the mean over the pictures (" +
                                  studyChartName(picture.name, ".svg") + "): rename it");
        const auto charted = charts.emplace(chart, label);
        if (!charted.second)
            throw EParameterError("the pictures '" + charted.first->second + "' and '" + label +
                                  "' would share the chart " + chart + ".svg: rename one");
        plan.pictures.push_back(std::move(picture));
    };
    for (const TStudyInput& input : inputs) {
        if (input.pixels) {
            if (input.name.empty()) throw EParameterError("a picture given in memory needs a name for its rows");
            TStudyPicture picture;
            picture.name = input.name;
            picture.pixels = input.pixels;
            // The caller supplies the byte count for a picture in memory, as there is no file to
            // measure.
            picture.fileBytes = input.bytes;
            take(std::move(picture));
            continue;
        }
        std::error_code error;
        // One name for a whole folder would give its pictures the same name, which the check for
        // duplicates would then refuse with a less helpful message.
        if (!input.name.empty() && fs::is_directory(input.path, error))
            throw EParameterError("the folder '" + input.path + "' is given the name '" + input.name +
                                  "': only a picture file takes a name of its own");
        // Folders are expanded one input at a time, so skipped folders and skipped pictures are
        // listed in the order of the inputs.
        for (const std::string& path : listPictures({input.path}, plan.skipped, settings.outDirectory)) {
            TStudyPicture picture;
            picture.path = path;
            picture.name = input.name.empty() ? fs::path(path).filename().string() : input.name;
            take(std::move(picture));
        }
    }
    // The order is picture, then the fractal values, then each codec's settings, and rows.csv
    // keeps it. Two pictures with 3 fractal values and two codecs of 4 settings give 2 * (3 + 8) =
    // 22 rows, the second picture's from index 11.
    for (std::size_t p = 0; p < plan.pictures.size(); ++p) {
        if (fractal)
            for (double value : settings.fractal.vary.values)
                plan.rows.push_back(
                    {p, settings.fractal.method, true, value, settings.fractal.vary.name + "=" + formatGeneral(value)});
        for (const TCodecSeries& series : settings.codecs)
            for (double setting : series.settings)
                plan.rows.push_back(
                    {p, series.codec, false, setting, codecSettingText(*findCodec(series.codec), setting)});
    }
    return plan;
}

std::optional<TStudyRow> computeStudyRow(const TStudySettings& settings, const TStudyRowPlan& row,
                                         const std::string& picture, const TPixels& pixels, std::int64_t fileBytes,
                                         const TRowContext& context) {
    // Measures one planned row and may be called from several workers at once. An unknown codec or
    // method throws; an empty result means that the fractal measurement gave no row.
    TStudyRow result;
    result.picture = picture;
    if (!row.fractal) {
        const TCodec* codec = findCodec(row.codec);
        if (codec == nullptr)
            throw ERangeError("there is no codec '" + row.codec + "'; the codecs are " + codecNames());
        result.row = codecSweepRow(*codec, row.value, pixels, fileBytes, picture);
        return result;
    }
    const TMethodDescriptor* method = findMethod(settings.fractal.method);
    if (method == nullptr) throw ERangeError("no encoding method is called '" + settings.fractal.method + "'");
    // Created without locking, so that methods which do not draw from the shared sequence run side
    // by side.
    std::unique_lock<std::mutex> randomTurn(g_RandomRows, std::defer_lock);
    if (method->drawsSharedRandom) {
        // The seed is set under the lock, and the lock is held until the row is done: another row
        // drawing in between would make the result depend on how the threads were scheduled.
        randomTurn.lock();
        setRandomSeed(0);
    }
    std::optional<TSweepRow> measured =
        fractalSweepRow(settings.fractal, row.value, pixels, fileBytes, picture, context);
    // Passed on as it is. run then leaves the row empty without noting a failure, and a later run
    // into the same folder computes it.
    if (!measured) return std::nullopt;
    result.row = std::move(*measured);
    return result;
}

std::vector<TStudySummaryRow> studySummary(const std::vector<TStudyRow>& rows, const std::string& reference,
                                           TBdFit fit) {
    // Names are collected in order of first appearance, so the summary follows the rows. The
    // reference is not among the curves, as it would be compared with itself.
    std::vector<std::string> pictures, curves;
    for (const TStudyRow& r : rows) {
        if (std::find(pictures.begin(), pictures.end(), r.picture) == pictures.end()) pictures.push_back(r.picture);
        if (r.row.codec != reference && std::find(curves.begin(), curves.end(), r.row.codec) == curves.end())
            curves.push_back(r.row.codec);
    }
    const auto points = [&](const std::string& picture, const std::string& codec) {
        std::vector<TRdPoint> p;
        for (const TStudyRow& r : rows)
            if (r.picture == picture && r.row.codec == codec) p.push_back({r.row.bpp, r.row.psnr});
        return p;
    };
    std::vector<TStudySummaryRow> summary;
    // Only deltas that exist are collected, separately for rate and PSNR, because a pair of curves
    // may yield one without the other.
    std::map<std::string, std::vector<double>> rates, psnrs;
    for (const std::string& picture : pictures) {
        const std::vector<TRdPoint> ref = points(picture, reference);
        for (const std::string& codec : curves) {
            const TBdResult bd = bjontegaard(ref, points(picture, codec), fit);
            summary.push_back({picture, codec, reference, bd.ratePercent, bd.psnrDb, bd.note});
            if (bd.ratePercent) rates[codec].push_back(*bd.ratePercent);
            if (bd.psnrDb) psnrs[codec].push_back(*bd.psnrDb);
        }
    }
    // No values give no mean. A 0 would read as "no difference from the reference".
    const auto mean = [](const std::vector<double>& v) -> std::optional<double> {
        if (v.empty()) return std::nullopt;
        double sum = 0.0;
        for (double x : v) sum += x;
        return sum / static_cast<double>(v.size());
    };
    for (const std::string& codec : curves) {
        // Indexing the maps makes an empty list for a codec without any delta, which mean turns
        // into a missing value.
        TStudySummaryRow m{MeanPicture, codec, reference, mean(rates[codec]), mean(psnrs[codec]), {}};
        const std::size_t withRate = rates[codec].size(), withPsnr = psnrs[codec].size();
        const std::string of = " of " + std::to_string(pictures.size()) + " pictures with enough points";
        // With 5 pictures, 3 rates and 4 PSNR deltas the note says "mean of the 3 (BD-rate) and 4
        // (BD-PSNR) of 5 pictures with enough points"; 3 and 3 give "mean of the 3 of 5 pictures
        // with enough points"; 5 and 5 leave it empty.
        if (withRate == 0 && withPsnr == 0)
            m.note = "not enough points on any picture";
        else if (withRate != withPsnr) // each delta is a mean over its own pictures
            m.note = "mean of the " + std::to_string(withRate) + " (BD-rate) and " + std::to_string(withPsnr) +
                     " (BD-PSNR)" + of;
        else if (withRate < pictures.size())
            m.note = "mean of the " + std::to_string(withRate) + of;
        summary.push_back(std::move(m));
    }
    return summary;
}

// Averages the rows of one codec and setting over the pictures, giving one point of a mean curve
// for each setting. Rows are matched by the setting's text, not by comparing doubles.
std::vector<TSweepRow> meanCurves(const std::vector<TStudyRow>& rows) {
    std::vector<std::string> pictures;
    std::vector<std::pair<std::string, std::string>> keys; // (codec, setting) in order
    for (const TStudyRow& r : rows) {
        if (std::find(pictures.begin(), pictures.end(), r.picture) == pictures.end()) pictures.push_back(r.picture);
        const auto key = std::make_pair(r.row.codec, r.row.setting);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    std::vector<TSweepRow> curves;
    for (const auto& [codec, setting] : keys) {
        std::vector<const TSweepRow*> found;
        for (const TStudyRow& r : rows)
            if (r.row.codec == codec && r.row.setting == setting) found.push_back(&r.row);
        // With 3 pictures, a setting measured on 2 of them is left out: its mean would rest on
        // other pictures than its neighbours' and bend the curve for no reason of the codec's.
        if (found.size() != pictures.size()) continue; // a point of every picture, or none
        TSweepRow m;
        m.codec = codec;
        m.setting = setting;
        m.value = found.front()->value;
        double bytes = 0, bpp = 0, psnr = 0, ssim = 0, encode = 0, decode = 0;
        std::size_t finite = 0, withSsim = 0;
        for (const TSweepRow* r : found) {
            bytes += static_cast<double>(r->bytes);
            bpp += r->bpp;
            // 1e99 marks a row without a finite PSNR and would swamp the sum. PSNRs of 40, 1e99
            // and 44 average to 42 over two rows, while bytes and bpp are still averaged over all
            // three.
            if (r->psnr < 1e99) {
                psnr += r->psnr;
                ++finite;
            }
            // SSIM may be missing, so it has its own count and the mean covers the rows that have
            // it.
            if (r->ssim) {
                ssim += *r->ssim;
                ++withSsim;
            }
            encode += static_cast<double>(r->encodeMs);
            decode += static_cast<double>(r->decodeMs);
        }
        const auto n = static_cast<double>(found.size());
        // Halves go to the even neighbour: two rows of 2 and 3 bytes average 2.5 and give 2.
        m.bytes = static_cast<std::int64_t>(roundHalfEven(bytes / n));
        m.bpp = bpp / n;
        // When no row has a finite PSNR the mean keeps the marker, which also avoids a division by
        // zero.
        m.psnr = finite == 0 ? 1e99 : psnr / static_cast<double>(finite);
        if (withSsim > 0) m.ssim = ssim / static_cast<double>(withSsim);
        m.encodeMs = static_cast<std::int64_t>(roundHalfEven(encode / n));
        m.decodeMs = static_cast<std::int64_t>(roundHalfEven(decode / n));
        curves.push_back(std::move(m));
    }
    return curves;
}

std::string studyRowsCsv(const std::vector<TStudyRow>& rows) {
    std::string csv = std::string(RowsHeader) + "\n";
    for (const TStudyRow& s : rows) {
        // The setting's numeric value has no column; prepare takes it from the plan when it reads
        // the rows back.
        const TSweepRow& r = s.row;
        csv += csvField(s.picture) + "," + csvField(r.codec) + "," + csvField(r.setting) + "," +
               std::to_string(r.bytes) + "," + shortestReal(r.bpp) + "," + optionalReal(r.ratio) + "," +
               shortestReal(r.psnr) + "," + optionalReal(r.ssim) + "," + std::to_string(r.encodeMs) + "," +
               std::to_string(r.decodeMs) + "\n";
    }
    return csv;
}

// Strict on purpose: rows read here are not computed again, so a cut or altered file throws
// instead of yielding fewer or wrong rows. lineNumber counts records, which may span several text
// lines.
std::vector<TStudyRow> parseStudyRowsCsv(const std::string& text, const std::string& fileName) {
    std::vector<TStudyRow> rows;
    std::size_t start = 0, lineNumber = 0;
    std::vector<std::string> f;
    while (start < text.size()) {
        // A quoted field may hold a line break: a record ends at a line break outside quotes.
        std::size_t end = start;
        // Flipping the flag at each quote also handles doubled quotes inside a field, since the
        // two flips cancel out.
        bool quoted = false;
        while (end < text.size() && (quoted || text[end] != '\n')) {
            if (text[end] == '"') quoted = !quoted;
            ++end;
        }
        std::string line = text.substr(start, end - start);
        ++lineNumber;
        // studyRowsCsv ends each record with a line break, so text that stops without one is a cut
        // file, even if the last record looks complete.
        if (end == text.size())
            throw EFileError("'" + fileName + "' ends in the middle of line " + std::to_string(lineNumber) +
                             ": it was not written by a study");
        start = end + 1;
        // Accepts a file saved with Windows line ends; the carriage return would otherwise stick
        // to the last number and make it fail.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto damaged = [&](const std::string& why) {
            return EFileError("'" + fileName + "' line " + std::to_string(lineNumber) + ": " + why);
        };
        if (lineNumber == 1) {
            if (line != RowsHeader) throw damaged("the header is not " + std::string(RowsHeader));
            continue;
        }
        if (!splitCsvLine(line, f) || f.size() != 10) throw damaged("it does not hold the 10 columns of a row");
        TStudyRow r;
        r.picture = f[0];
        r.row.codec = f[1];
        r.row.setting = f[2];
        // An empty field is good and leaves the value unset; text that is not a number is an
        // error.
        const auto optional = [](const std::string& field, std::optional<double>& value) {
            double v = 0.0;
            if (field.empty()) return true;
            if (!parseReal(field, v)) return false;
            value = v;
            return true;
        };
        if (!parseWhole(f[3], r.row.bytes) || !parseReal(f[4], r.row.bpp) || !optional(f[5], r.row.ratio) ||
            !parseReal(f[6], r.row.psnr) || !optional(f[7], r.row.ssim) || !parseWhole(f[8], r.row.encodeMs) ||
            !parseWhole(f[9], r.row.decodeMs))
            throw damaged("a number does not read back");
        rows.push_back(std::move(r));
    }
    // Empty text skips the loop altogether, so the missing header is noticed here. A header alone
    // is valid and gives no rows.
    if (lineNumber == 0) throw EFileError("'" + fileName + "' is empty: it was not written by a study");
    return rows;
}

// The note of a summary row has no column here; a missing delta is an empty field.
std::string studySummaryCsv(const std::vector<TStudySummaryRow>& summary) {
    std::string csv = "picture,codec,reference,bd_rate_percent,bd_psnr_db\n";
    for (const TStudySummaryRow& s : summary)
        csv += csvField(s.picture) + "," + csvField(s.codec) + "," + csvField(s.reference) + "," +
               optionalReal(s.bdRatePercent) + "," + optionalReal(s.bdPsnrDb) + "\n";
    return csv;
}

// --- the driver ---

TStudy::TStudy(TStudySettings settings) : m_Settings(std::move(settings)) {}

// Has to come before prepare, which plans once and then keeps its plan. An empty list still counts
// as given, so planning reports that there is no picture instead of using the paths in the
// settings.
void TStudy::usePictures(std::vector<TStudyInput> inputs) { m_Inputs = std::move(inputs); }

void TStudy::prepare() {
    // run calls this as well, so a caller may prepare first to ask rowsToCompute and then run
    // without planning twice.
    if (m_Prepared) return;
    const bool keepsFiles = !m_Settings.outDirectory.empty();
    std::error_code error;
    if (keepsFiles && fs::exists(m_Settings.outDirectory, error) && !fs::is_directory(m_Settings.outDirectory, error))
        throw EParameterError("the output folder '" + m_Settings.outDirectory + "' is a file");
    m_Plan = m_Inputs ? planStudy(m_Settings, *m_Inputs) : planStudy(m_Settings);
    // One slot for each planned row at the same index; an empty slot means the row is still to be
    // computed.
    m_Rows.assign(m_Plan.rows.size(), std::nullopt);

    const fs::path folder(m_Settings.outDirectory);
    const std::string rowsPath = (folder / RowsFile).string();
    const std::string parametersPath = (folder / ParametersFile).string();
    // The presence of rows decides whether this is a resumed study. A study.json alone, as left by
    // a run that ended before its first row, is not compared and gets replaced.
    if (keepsFiles && fs::exists(rowsPath, error)) {
        if (!fs::exists(parametersPath, error))
            throw EParameterError("the folder '" + m_Settings.outDirectory + "' holds " + RowsFile + " but no " +
                                  ParametersFile + ": rows of an unknown study; give another --out, or remove " +
                                  rowsPath);
        nlohmann::json stored;
        const std::vector<std::uint8_t> bytes = readFileBytes(parametersPath, "cannot read '" + parametersPath + "'");
        try {
            stored = nlohmann::json::parse(bytes.begin(), bytes.end());
        } catch (const nlohmann::json::exception&) {
            throw EFileError("'" + parametersPath + "' is damaged: it is not the JSON a study writes");
        }
        const nlohmann::json current = parametersJson(m_Settings, m_Plan);
        // Compared as a whole, so any difference stops the run; parametersDiffer only finds the
        // words for it.
        if (stored != current)
            throw EParameterError("the folder '" + m_Settings.outDirectory +
                                  "' holds the rows of another study: " + parametersDiffer(stored, current) +
                                  "; give another --out, or remove its " + RowsFile + " to start over");
        const std::vector<std::uint8_t> csv = readFileBytes(rowsPath, "cannot read '" + rowsPath + "'", true);
        // Picture, codec and setting text identify a row, as they are what rows.csv holds, and the
        // index leads back to its place in the plan whatever the order in the file.
        std::map<std::tuple<std::string, std::string, std::string>, std::size_t> index;
        for (std::size_t i = 0; i < m_Plan.rows.size(); ++i) {
            const TStudyRowPlan& r = m_Plan.rows[i];
            index[{m_Plan.pictures[r.picture].name, r.codec, r.setting}] = i;
        }
        for (TStudyRow& row : parseStudyRowsCsv(std::string(csv.begin(), csv.end()), rowsPath)) {
            const auto found = index.find({row.picture, row.row.codec, row.row.setting});
            if (found == index.end())
                throw EFileError("'" + rowsPath + "' holds a row of " + row.picture + ", " + row.row.codec + " " +
                                 row.row.setting + ", which this study does not plan: the file was changed");
            // Two rows for one slot cannot come from a study's own writing, and nothing tells
            // which one to keep.
            if (m_Rows[found->second])
                throw EFileError("'" + rowsPath + "' holds the row of " + row.picture + ", " + row.row.codec + " " +
                                 row.row.setting + " twice: the file was changed");
            // The file holds the setting as text, so the number comes from the plan.
            row.row.value = m_Plan.rows[found->second].value;
            m_Rows[found->second] = std::move(row);
            ++m_Resumed;
        }
    }
    m_ToCompute.store(m_Plan.rows.size() - m_Resumed);
    // Set last: until then progress takes a count of 0 as "not planned yet", and afterwards as
    // "nothing left to do".
    m_Prepared.store(true);
}

std::size_t TStudy::rowsToCompute() const { return m_ToCompute.load(); }

void TStudy::requestStop() {
    // The flag is set before the list is walked. An encoder that registers later finds it set in
    // the track callback, and one already listed is stopped here, so neither order lets an encoder
    // slip through.
    m_Stop.store(true);
    std::lock_guard lock(m_Mutex);
    for (TFractalCompression* c : m_Running) c->requestStop();
}

double TStudy::progress() const {
    const std::size_t toCompute = m_ToCompute.load();
    // Avoids a division by zero and tells a study whose rows were all resumed from one not yet
    // prepared.
    if (toCompute == 0) return m_Prepared.load() ? 1.0 : 0.0;
    std::lock_guard lock(m_Mutex);
    // Running encoders count as parts of a row: with 10 rows to compute, 3 done and two encoders
    // at 0.5 and 0.25, the result is 3.75 / 10 = 0.375.
    double running = 0.0;
    for (const TFractalCompression* c : m_Running) running += c->progress();
    return std::min(1.0, (static_cast<double>(m_Done.load()) + running) / static_cast<double>(toCompute));
}

TStudyProgress TStudy::progressReport() const {
    TStudyProgress p;
    // Taken before the lock below, because progress locks m_Mutex itself and a std::mutex cannot
    // be locked twice by one thread.
    p.fraction = progress();
    std::chrono::steady_clock::time_point start;
    {
        std::lock_guard lock(m_Mutex);
        p.row = m_Current;
        start = m_Start;
    }
    p.done = m_Done.load();
    p.total = m_ToCompute.load();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A row name means that run has set m_Start. Below 2 percent with no row done the estimate
    // would jump about, so none is given. After 60 s at 0.25 it says 60 * 0.75 / 0.25 = 180 s.
    if (!p.row.empty() && p.fraction > 0.0 && (p.done > 0 || p.fraction >= 0.02))
        p.secondsLeft = elapsed * (1.0 - p.fraction) / p.fraction;
    return p;
}

std::string TStudy::status() const {
    const TStudyProgress p = progressReport();
    std::string text = p.row.empty() ? std::string("Planning the study") : p.row;
    text += " (" + std::to_string(p.done) + " of " + std::to_string(p.total) + " rows";
    if (p.secondsLeft) text += ", about " + durationText(*p.secondsLeft) + " left";
    return text + ")";
}

std::string TStudy::durationText(double seconds) {
    // Rounded once, before splitting, so the seconds cannot show as 60: 59.6 gives "1 min 0 s".
    // 3725 gives "1 h 2 min", and a negative time counts as 0.
    const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    if (s >= 3600) return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
    if (s >= 60) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s) + " s";
}

TStudyResult TStudy::run() {
    prepare();
    // Without a picture the study would leave an empty folder and look finished.
    if (m_Plan.pictures.empty()) {
        std::string inputs;
        const auto name = [&](const std::string& p) { inputs += (inputs.empty() ? "'" : ", '") + p + "'"; };
        if (m_Inputs)
            for (const TStudyInput& in : *m_Inputs) name(in.path.empty() ? in.name : in.path);
        else
            for (const std::string& p : m_Settings.pictures) name(p);
        if (m_Plan.skipped.empty())
            throw VortanexError(inputs.empty() ? "the study was given no picture"
                                               : "the study found no picture in " + inputs);
        // At least one picture was skipped at this point, so the subtraction cannot wrap below
        // zero.
        const std::size_t others = m_Plan.skipped.size() - 1;
        throw VortanexError("the study has no picture it can read: " + m_Plan.skipped.front().reason +
                            (others > 0 ? " (and " + std::to_string(others) + " more skipped)" : ""));
    }
    {
        std::lock_guard lock(m_Mutex);
        m_Start = std::chrono::steady_clock::now();
    }
    const bool keepsFiles = !m_Settings.outDirectory.empty();
    const fs::path folder(m_Settings.outDirectory);
    const std::string rowsPath = (folder / RowsFile).string();
    std::error_code error;
    // Declared at this level so that the hold lasts until run returns or throws.
    std::optional<TFolderLock> folderLock;
    if (keepsFiles) {
        fs::create_directories(folder, error);
        if (!fs::is_directory(folder, error))
            throw EFileError("cannot make the output folder '" + m_Settings.outDirectory + "': " + error.message());
        // The lock comes before the clean-up, which could otherwise delete a temporary that a
        // running study is still writing.
        folderLock.emplace(folder);
        removeStaleTemporaries(folder);
        const std::string parameters = parametersJson(m_Settings, m_Plan).dump(2) + "\n";
        // Written before the first row, so rows.csv does not stand without its parameters when the
        // run is killed; prepare refuses such a folder.
        writeFileAtomically((folder / ParametersFile).string(), parameters.data(), parameters.size());
    }

    TStudyResult result;
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < m_Rows.size(); ++i)
        if (!m_Rows[i]) missing.push_back(i);

    // Each picture is read when its first missing row starts, and let go after its last.
    struct TSource {
        std::mutex mutex;
        std::shared_ptr<const TPixels> pixels;
        std::size_t rowsLeft = 0;
    };
    // Sized once and not grown afterwards, since a mutex can be neither moved nor copied.
    std::vector<TSource> sources(m_Plan.pictures.size());
    // Counts the rows that will use each picture, which is how release knows the last one.
    for (std::size_t i : missing) ++sources[m_Plan.rows[i].picture].rowsLeft;
    const auto source = [&](std::size_t p) {
        TSource& s = sources[p];
        // One mutex for each picture: rows of the same picture wait for a single reading, while
        // other pictures can be read at the same time.
        std::lock_guard lock(s.mutex);
        const TStudyPicture& picture = m_Plan.pictures[p];
        if (picture.pixels) return picture.pixels;
        if (!s.pixels) {
            auto pixels = std::make_shared<const TPixels>(readCodecPicture(picture.path));
            // Time has passed since the plan was made. Rows of changed pixels stored under the
            // planned fingerprint would make study.json wrong, so the row fails instead.
            if (studyFingerprint(*pixels) != picture.fingerprint)
                throw EFileError("the picture '" + picture.path + "' changed while the study ran");
            s.pixels = std::move(pixels);
        }
        return s.pixels;
    };
    const auto release = [&](std::size_t p) {
        TSource& s = sources[p];
        std::lock_guard lock(s.mutex);
        // Only this reference is dropped; a worker that still holds the shared pointer keeps the
        // pixels alive.
        if (--s.rowsLeft == 0) s.pixels.reset();
    };

    const unsigned cores = usableCores();
    const unsigned wanted = m_Settings.threads == 0 ? cores : m_Settings.threads;
    // No more workers than missing rows, and at least one even when none is missing.
    const auto workers = static_cast<unsigned>(std::clamp<std::size_t>(missing.size(), 1, wanted));
    TRowContext context;
    // Shares the cores among the rows: 8 cores and 3 missing rows give 3 workers with 8 / 3 = 2
    // encoder threads each. With 16 workers on 8 cores the quotient is 0, so it is raised to 1.
    context.encoderThreads = std::max(1u, cores / workers);
    context.stop = &m_Stop;
    context.track = [this](TFractalCompression& encoder, bool running) {
        std::lock_guard lock(m_Mutex);
        if (running) {
            m_Running.push_back(&encoder);
            // Tested under the mutex that requestStop takes after setting the flag, so a stop that
            // came before this encoder was listed still reaches it.
            if (m_Stop.load()) encoder.requestStop();
        } else {
            // The encoder must have been registered before, since the search result is erased
            // without a test.
            m_Running.erase(std::find(m_Running.begin(), m_Running.end(), &encoder));
        }
    };

    std::condition_variable changed;
    // Both are guarded by m_Mutex: dirty means that a row is not yet in rows.csv, finished that no
    // more will come.
    bool finished = false, dirty = false;
    std::vector<TStudyResult::TFailure> failures;
    std::exception_ptr fatal;
    // The team blocks until all rows are through, so it gets a thread of its own and the calling
    // thread is free to write. The lambda refers to locals of run, which is why each way out joins
    // it first.
    std::thread team([&] {
        try {
            TWorkerTeam workersTeam(workers);
            workersTeam.forEach(missing.size(), [&](std::size_t k, unsigned) {
                // After a stop the remaining indexes are still handed out but return at once, and
                // their rows stay missing for a later run.
                if (m_Stop.load()) return;
                const std::size_t i = missing[k];
                const TStudyRowPlan& plan = m_Plan.rows[i];
                const TStudyPicture& picture = m_Plan.pictures[plan.picture];
                {
                    std::lock_guard lock(m_Mutex);
                    m_Current = picture.name + ": " + plan.codec + " " + plan.setting;
                }
                std::optional<TStudyRow> row;
                try {
                    const std::shared_ptr<const TPixels> pixels = source(plan.picture);
                    row = computeStudyRow(m_Settings, plan, picture.name, *pixels, picture.fileBytes, context);
                } catch (const std::exception& e) {
                    std::lock_guard lock(m_Mutex);
                    // One row's error is noted and the others go on; run returns the list with its
                    // result.
                    failures.push_back({plan, e.what()});
                }
                // Also reached after a failure; otherwise the count would not get to zero and the
                // picture would stay in memory until the end. The pointer taken above is already
                // out of scope.
                release(plan.picture);
                std::lock_guard lock(m_Mutex);
                if (row) {
                    // The plan's number is used here as for resumed rows, so both kinds compare
                    // equal in charts and sorting.
                    row->row.value = plan.value;
                    m_Rows[i] = std::move(row);
                    m_Done.fetch_add(1);
                    dirty = true;
                }
                changed.notify_all();
            });
        } catch (...) {
            // Errors outside a single row, such as a thread that cannot be started. An exception
            // leaving a thread would end the program, so it is carried over and thrown again after
            // the join.
            fatal = std::current_exception();
        }
        std::lock_guard lock(m_Mutex);
        // Set after an error too, or the writing loop would wait forever.
        finished = true;
        changed.notify_all();
    });

    // The rows so far, in the plan's order, as rows.csv holds them.
    const auto rowsSoFar = [&] {
        // Needs m_Mutex while the team runs; after the join it is called without.
        std::vector<TStudyRow> rows;
        for (const auto& r : m_Rows)
            if (r) rows.push_back(*r);
        return rows;
    };
    // One interval in the past, so the first finished row is written without delay.
    auto lastWrite = std::chrono::steady_clock::now() - RowsWriteInterval;
    try {
        std::unique_lock lock(m_Mutex);
        // Goes on while something is unwritten even after the team has finished, so the last rows
        // are not lost to the write interval.
        while (!finished || dirty) {
            if (!dirty) {
                changed.wait(lock, [&] { return finished || dirty; });
                continue;
            }
            if (!keepsFiles) {
                // Without a folder the flag is just cleared, and the loop serves to wait for the
                // team.
                dirty = false;
                continue;
            }
            const auto due = lastWrite + RowsWriteInterval;
            if (!finished && std::chrono::steady_clock::now() < due) {
                // Wakes early only for the end of the team; rows that finish meanwhile are
                // gathered into the one write when the interval is over.
                changed.wait_until(lock, due, [&] { return finished; });
                continue;
            }
            const std::string csv = studyRowsCsv(rowsSoFar());
            // Cleared while still holding the lock, so a row that finishes during the write sets
            // it again and leads to another one. The file is written unlocked to keep workers from
            // waiting for the disk.
            dirty = false;
            lock.unlock();
            writeFileAtomically(rowsPath, csv.data(), csv.size());
            lastWrite = std::chrono::steady_clock::now();
            lock.lock();
        }
    } catch (...) {
        // A failed write ends the study, as rows could no longer be kept. The lock went out of
        // scope with the try block, so requestStop can take the mutex, and the join must precede
        // the throw because destroying a joinable thread ends the program.
        requestStop();
        team.join();
        throw;
    }
    team.join();
    if (fatal) std::rethrow_exception(fatal);

    result.plan = m_Plan;
    result.rows = rowsSoFar();
    result.computed = m_Done.load();
    result.resumed = m_Resumed;
    result.failures = std::move(failures);
    // Failures arrive in the order in which workers met them; sorting by picture, codec and value
    // makes the list the same from run to run.
    std::sort(result.failures.begin(), result.failures.end(), [&](const auto& a, const auto& b) {
        return std::tie(a.row.picture, a.row.codec, a.row.value) < std::tie(b.row.picture, b.row.codec, b.row.value);
    });
    result.stopped = m_Stop.load();
    result.summary = studySummary(result.rows, m_Settings.reference, m_Settings.fit);
    if (keepsFiles) {
        // The file may be absent, for instance when the study was stopped before its first row.
        if (fs::exists(rowsPath, error)) result.files.push_back(rowsPath);
        result.files.push_back((folder / ParametersFile).string());
    }

    return result;
}

void TStudy::writeOutputs(TStudyResult& result, const TChartWriter& charts) const {
    if (m_Settings.outDirectory.empty())
        throw EParameterError("the study has no output folder to write its summary and charts in");
    const fs::path folder(m_Settings.outDirectory);
    // The summary and the charts all or none.
    TOutputSet outputs;
    const std::string summaryPath = (folder / SummaryFile).string();
    outputs.add(summaryPath, studySummaryCsv(result.summary));
    result.files.push_back(summaryPath);
    if (charts) {
        std::vector<std::string> extensions = {".svg"};
        if (m_Settings.png) extensions.push_back(".png");
        for (const TStudyPicture& picture : m_Plan.pictures) {
            // Empty when the picture has no finished row; the chart writer is called all the same.
            std::vector<TSweepRow> rows;
            for (const TStudyRow& r : result.rows)
                if (r.picture == picture.name) rows.push_back(r.row);
            for (const std::string& extension : extensions) {
                const std::string file = (folder / studyChartName(picture.name, extension)).string();
                outputs.add(file, charts(rows, file, picture.name));
                result.files.push_back(file);
            }
        }
        const std::vector<TSweepRow> mean = meanCurves(result.rows);
        for (const std::string& extension : extensions) {
            // Cannot meet a picture's chart, as planStudy refuses pictures with the stem "mean".
            const std::string file = (folder / ("rd-mean" + extension)).string();
            outputs.add(file, charts(mean, file,
                                     "mean over " + std::to_string(m_Plan.pictures.size()) +
                                         (m_Plan.pictures.size() == 1 ? " picture" : " pictures")));
            result.files.push_back(file);
        }
    }
    // Comes after all charts have been made, so an exception from the chart writer leaves this
    // method before anything is committed.
    outputs.commit();
}

} // namespace vortanex
