/*
 * Exposes the method registry to Python and runs encodings and sweeps. Both take a method name
 * with a map of values, check what they can up front and hand the long work to runStoppable
 * together with callbacks for stopping and progress. An encoding returns a TPyCode and a dict of
 * what was used and measured; a sweep returns its rows as tuples. The helpers outside the
 * anonymous namespaces have external linkage, so other sources can share the same settings, checks
 * and row layout.
 */
#include "pyMethods.h"

#include <pybind11/stl.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/uSweep.h"
#include "compression/uFractalCompression.h"
#include "compression/uMethodRegistry.h"
#include "image/uErrors.h"
#include "pyCode.h"
#include "pyPictures.h"
#include "pyRun.h"

namespace vortanex::python {

namespace {

// Threads an encoding may ask for, as the command line's --threads allows.
constexpr std::int64_t MaxThreads = 1024;

// Throws for an unknown name, so callers never hold a null descriptor. The reference is to the
// descriptor findMethod returned, not to a copy.
const TMethodDescriptor& method(const std::string& name) {
    const TMethodDescriptor* found = findMethod(name);
    if (!found) throw EParameterError("no encoding method is called '" + name + "'");
    return *found;
}

} // namespace

py::object optionalReal(const std::optional<double>& value) {
    return value ? py::object(py::float_(*value)) : py::object(py::none());
}

unsigned checkThreads(std::int64_t threads) {
    // The range is tested before the cast to unsigned, where -1 would turn into a huge thread
    // count.
    if (threads < 0 || threads > MaxThreads)
        throw EParameterError("threads " + std::to_string(threads) + " is outside 0 .. " + std::to_string(MaxThreads) +
                              " (0: every core)");
    return static_cast<unsigned>(threads);
}

TSweepSettings fractalSettings(const std::string& methodName, const std::map<std::string, double>& given,
                               const std::string& target, const std::string& varyName,
                               const std::vector<double>& varyValues) {
    const TMethodDescriptor& m = method(methodName);
    TSweepSettings settings;
    settings.method = m.name;
    // The defaults go in first and the caller's values second, so a given value replaces the
    // default of the same name: a default of 8 with 4 given ends as 4. Names and ranges are not
    // checked in this function.
    for (const auto& [name, value] : m.defaults) settings.values[name] = value;
    for (const auto& [name, value] : given) settings.values[name] = value;
    settings.vary = {varyName, varyValues};
    settings.target = target;
    return settings;
}

std::vector<TCodecSeries> codecSeries(const TCodecList& codecs) {
    std::vector<TCodecSeries> series;
    for (const auto& [name, settings] : codecs) series.push_back({name, settings});
    return series;
}

py::tuple rowTuple(const TSweepRow& r) {
    // Python reads these fields by position, so their order is part of the interface. A ratio or
    // SSIM without a value becomes None.
    return py::make_tuple(r.codec, r.setting, r.bytes, r.bpp, optionalReal(r.ratio), r.psnr, optionalReal(r.ssim),
                          r.encodeMs, r.decodeMs);
}

namespace {

py::list parameters() {
    py::list list;
    for (const TMethodParameter& p : methodParameters()) {
        py::dict d;
        d["name"] = p.name;
        d["help"] = p.help;
        d["integer"] = p.integer();
        d["default"] = p.defaultValue;
        d["minimum"] = p.minValue;
        d["maximum"] = p.maxValue;
        // Tells whether the minimum itself is excluded; without it a caller could not tell \"above
        // 0\" from \"0 or more\".
        d["minimum_exclusive"] = p.minExclusive;
        d["target"] = p.target;
        d["range"] = describeRange(p);
        list.append(d);
    }
    return list;
}

py::list methods() {
    py::list list;
    for (const TMethodDescriptor& m : methodRegistry()) {
        py::dict d;
        d["name"] = m.name;
        d["title"] = m.title;
        d["parameters"] = m.parameters;
        d["defaults"] = m.defaults;
        d["targets"] = m.targets;
        list.append(d);
    }
    return list;
}

// Encode `picture` with the method's defaults and the values given (by registry name),
// aiming at `target` when one is named: the code of the file vortanex-cli encode writes
// for the same picture and options, and what the encoding reports besides.
py::tuple encode(const py::handle& picture, const std::string& methodName, const std::map<std::string, double>& given,
                 const std::string& target, std::int64_t threads, const py::object& progress) {
    // The name and the thread count are checked before the picture is converted, so a wrong
    // argument fails early.
    const TMethodDescriptor& m = method(methodName);
    const unsigned searchThreads = checkThreads(threads);
    TMethodValues values(m);
    for (const auto& [name, value] : given) values.set(name, value);
    // This has to follow the loop above: it reads the target's current value, which is the
    // caller's if one was given.
    if (!target.empty()) values.setTarget(target, values.value(target));
    TFractalCompression compression;
    // The picture must be set before values.check, which is given the width and height that the
    // compression object then holds.
    compression.setPicture(toPixels(picture, "picture"));
    compression.setEncoderThreads(searchThreads);
    values.check(compression.m_Width, compression.m_Height);

    TMethodOutcome outcome;
    TStoppableJob job;
    job.what = "the encoding";
    // All three callbacks work on the one compression object, and run writes outcome by reference,
    // so these locals must outlive the job.
    job.run = [&] { outcome = m.encode(compression, values); };
    job.stop = [&] { compression.requestStop(); };
    job.progress = [&] { return compression.progress(); };
    // The steady clock is not moved by changes to the system time. The span covers the whole of
    // runStoppable, including whatever it spends on the progress callback.
    const auto start = std::chrono::steady_clock::now();
    runStoppable(job, progress);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Tested before the code is serialized, so a picture too small for a single range block gives
    // a clear error and not an empty code.
    if (!compression.hasRangeBlocks())
        throw ERangeError("the picture of " + std::to_string(compression.m_Width) + " x " +
                          std::to_string(compression.m_Height) +
                          " pixels holds no whole range block with these parameters");

    py::dict used;
    // Target parameters that were not aimed at are left out, as they had no part in the result. If
    // a method has two targets and one is named, the dict holds that one and the ordinary
    // parameters.
    for (const auto& [name, value] : values.values())
        if (!m.hasTarget(name) || name == values.target()) used[py::str(name)] = value;
    py::dict info;
    info["method"] = m.name;
    info["parameters"] = used;
    info["milliseconds"] = milliseconds;
    info["rounded_domains"] = compression.fciRoundedDomains();
    info["coded_blocks"] = compression.m_RangePool.codedCount();
    // These two keys exist only when the encoder reported a value, so a reader has to test for
    // them.
    if (outcome.lambda) info["lambda"] = *outcome.lambda;
    if (outcome.psnr) info["psnr"] = *outcome.psnr;
    // The result is loaded again from the serialized bytes, so later decodings show what the file
    // holds, not the encoder's state in memory. TPyCode owns its code through a unique_ptr and
    // cannot be copied, hence the move into the tuple.
    TPyCode code(compression.fciBytes("the encoded code"), "the encoded code");
    return py::make_tuple(std::move(code), info);
}

// The rows of vortanex-cli sweep: the method over `varyValues` of `varyName` (none when the
// name is empty) with the other values given, JPEG over `jpeg` and each codec over its
// settings. `source` is a picture file's name (its size is the ratio's numerator, as on the
// command line) or an array (its width x height bytes are). A list of row tuples.
py::list sweep(const py::handle& source, const std::string& methodName, const std::map<std::string, double>& given,
               const std::string& target, const std::string& varyName, const std::vector<double>& varyValues,
               const std::vector<std::int64_t>& jpeg, const TCodecList& codecs, std::int64_t threads,
               const py::object& progress) {
    TSweepSettings settings = fractalSettings(methodName, given, target, varyName, varyValues);
    for (const std::int64_t quality : jpeg) {
        if (quality < 1 || quality > 100)
            throw EParameterError("the JPEG quality " + std::to_string(quality) + " is outside 1 .. 100");
        settings.jpegQualities.push_back(static_cast<int>(quality));
    }
    settings.codecs = codecSeries(codecs);
    settings.threads = checkThreads(threads);
    // Only a Python str counts as a file name. Anything else, a pathlib.Path included, goes to
    // toPixels as a picture.
    const bool file = py::isinstance<py::str>(source);
    TPixels picture;
    if (file) {
        settings.input = source.cast<std::string>();
    } else {
        picture = toPixels(source, "picture");
        settings.input = "the picture";
    }
    // Taken before the picture is moved into the sweep. A 512 x 512 array counts as 262144 bytes;
    // for a file the number is not used.
    const std::int64_t pixels = static_cast<std::int64_t>(picture.outer() * picture.inner());
    // The settings are moved from here, so later code must not read them.
    TSweep run(std::move(settings));
    if (!file) run.useSource(std::move(picture), pixels);
    {
        // Preparation comes after the source is set and before the job starts, so an error in it
        // is raised before any progress is reported.
        py::gil_scoped_release release;
        run.prepare();
    }
    std::vector<TSweepRow> rows;
    TStoppableJob job;
    job.what = "the sweep";
    job.run = [&] { rows = run.run(); };
    job.stop = [&] { run.requestStop(); };
    job.progress = [&] { return run.progress(); };
    runStoppable(job, progress);

    // The tuples are Python objects, so they are made here, after the job, and not inside run.
    py::list list;
    for (const TSweepRow& r : rows) list.append(rowTuple(r));
    return list;
}

} // namespace

// The argument names are the keywords Python callers use, and none has a default. An omitted
// target or vary_name is passed as an empty string.
void bindMethods(py::module_& m) {
    m.def("parameters", &parameters, "Every encode parameter of the method registry, in help order.");
    m.def("methods", &methods, "Every encoding method of the registry.");
    m.def("encode", &encode, py::arg("picture"), py::arg("method"), py::arg("values"), py::arg("target"),
          py::arg("threads"), py::arg("progress"));
    m.def("sweep", &sweep, py::arg("source"), py::arg("method"), py::arg("values"), py::arg("target"),
          py::arg("vary_name"), py::arg("vary_values"), py::arg("jpeg"), py::arg("codecs"), py::arg("threads"),
          py::arg("progress"));
}

} // namespace vortanex::python
