#include "pyStudy.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/uStudy.h"
#include "codecs/uCodec.h"
#include "image/uErrors.h"
#include "pyErrors.h"
#include "pyMethods.h"
#include "pyPictures.h"
#include "pyRun.h"

namespace vortanex::python {

namespace {

std::optional<double> optionalOf(const py::handle& value) {
    if (value.is_none()) return std::nullopt;
    return value.cast<double>();
}

// The settings vortanex._study passes (a plain dict, so that it travels to Dask workers):
// method, values (by registry name), target, vary, vary_values (none: no fractal curve),
// codecs [(name, [settings])], reference and bd.
TStudySettings studySettings(const py::dict& s) {
    TStudySettings settings;
    settings.fractal = fractalSettings(
        s["method"].cast<std::string>(), s["values"].cast<std::map<std::string, double>>(),
        s["target"].cast<std::string>(), s["vary"].cast<std::string>(), s["vary_values"].cast<std::vector<double>>());
    settings.codecs = codecSeries(s["codecs"].cast<TCodecList>());
    settings.reference = s["reference"].cast<std::string>();
    settings.fit = parseBdFit(s["bd"].cast<std::string>());
    return settings;
}

// The pictures as (path or None, array or None, name) tuples; an array's ratio is taken
// against its width x height bytes, as a sweep of an array takes it.
std::vector<TStudyInput> studyInputs(const py::list& pictures) {
    std::vector<TStudyInput> inputs;
    for (const py::handle& entry : pictures) {
        const auto t = entry.cast<py::tuple>();
        TStudyInput input;
        input.name = t[2].cast<std::string>();
        if (!t[1].is_none()) {
            auto pixels = std::make_shared<const TPixels>(toPixels(t[1], "the picture '" + input.name + "'"));
            input.bytes = static_cast<std::int64_t>(pixels->outer() * pixels->inner());
            input.pixels = std::move(pixels);
        } else {
            input.path = t[0].cast<std::string>();
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

py::tuple studyRowTuple(const TStudyRow& r) { return py::make_tuple(r.picture) + rowTuple(r.row); }

// A row of study_row() or study() back from Python.
TStudyRow studyRowOf(const py::handle& value) {
    const auto t = value.cast<py::tuple>();
    if (t.size() != 10) throw EParameterError("a study row has 10 columns; got " + std::to_string(t.size()));
    TStudyRow r;
    r.picture = t[0].cast<std::string>();
    r.row.codec = t[1].cast<std::string>();
    r.row.setting = t[2].cast<std::string>();
    r.row.bytes = t[3].cast<std::int64_t>();
    r.row.bpp = t[4].cast<double>();
    r.row.ratio = optionalOf(t[5]);
    r.row.psnr = t[6].cast<double>();
    r.row.ssim = optionalOf(t[7]);
    r.row.encodeMs = t[8].cast<std::int64_t>();
    r.row.decodeMs = t[9].cast<std::int64_t>();
    return r;
}

py::list summaryTuples(const std::vector<TStudySummaryRow>& summary) {
    py::list list;
    for (const TStudySummaryRow& s : summary)
        list.append(py::make_tuple(s.picture, s.codec, s.reference, optionalReal(s.bdRatePercent),
                                   optionalReal(s.bdPsnrDb),
                                   s.note.empty() ? py::object(py::none()) : py::str(s.note)));
    return list;
}

// The plan as Python holds it: the pictures (name, path or None, width, height, bytes,
// fingerprint), the pictures skipped (path or name, reason) and the rows (picture index,
// codec, fractal, value, setting), in the order of rows.csv.
py::dict planDict(const TStudyPlan& plan) {
    py::list pictures, skipped, rows;
    for (const TStudyPicture& p : plan.pictures) {
        py::dict d;
        d["name"] = p.name;
        d["path"] = p.pixels ? py::object(py::none()) : py::object(py::str(p.path));
        d["width"] = p.width;
        d["height"] = p.height;
        d["bytes"] = p.fileBytes;
        d["fingerprint"] = p.fingerprint;
        pictures.append(d);
    }
    for (const TStudySkipped& s : plan.skipped) skipped.append(py::make_tuple(s.path, pythonSpelling(s.reason)));
    for (const TStudyRowPlan& r : plan.rows)
        rows.append(py::make_tuple(r.picture, r.codec, r.fractal, r.value, r.setting));
    py::dict d;
    d["pictures"] = pictures;
    d["skipped"] = skipped;
    d["rows"] = rows;
    return d;
}

// As the command line, a study needs one picture it can read.
void requirePictures(const TStudyPlan& plan) {
    if (!plan.pictures.empty()) return;
    std::string reasons;
    for (const TStudySkipped& s : plan.skipped) reasons += (reasons.empty() ? ": " : "; ") + s.path + ": " + s.reason;
    throw ERangeError(pythonSpelling("the study has no picture it can read" + reasons));
}

// The whole study on this machine: the rows on `threads` workers (0: every core), in the
// plan's order, the rows that failed (picture, codec, setting, message) and the summary.
py::dict study(const py::dict& settingsDict, const py::list& pictures, std::int64_t threads,
               const py::object& progress) {
    TStudySettings settings = studySettings(settingsDict);
    settings.threads = checkThreads(threads);
    TStudy run(std::move(settings));
    run.usePictures(studyInputs(pictures));
    {
        py::gil_scoped_release release;
        run.prepare();
    }
    requirePictures(run.plan());
    TStudyResult result;
    TStoppableJob job;
    job.what = "the study";
    job.run = [&] { result = run.run(); };
    job.stop = [&] { run.requestStop(); };
    job.progress = [&] { return run.progress(); };
    runStoppable(job, progress);

    py::list rows, failures;
    for (const TStudyRow& r : result.rows) rows.append(studyRowTuple(r));
    for (const TStudyResult::TFailure& f : result.failures)
        failures.append(
            py::make_tuple(result.plan.pictures[f.row.picture].name, f.row.codec, f.row.setting, f.message));
    py::dict d = planDict(result.plan);
    d["rows"] = rows;
    d["failures"] = failures;
    d["summary"] = summaryTuples(result.summary);
    return d;
}

// The plan alone, for rows computed elsewhere.
py::dict plan(const py::dict& settingsDict, const py::list& pictures) {
    const TStudySettings settings = studySettings(settingsDict);
    const std::vector<TStudyInput> inputs = studyInputs(pictures);
    TStudyPlan made;
    {
        py::gil_scoped_release release;
        made = planStudy(settings, inputs);
    }
    requirePictures(made);
    return planDict(made);
}

// One row from its inputs alone: `picture` is the plan's array, or the path of its file,
// read here and checked against the plan's fingerprint. (row tuple, None), or (None,
// message) for a row that could not be coded, as the study's driver lists failures.
py::tuple row(const py::dict& settingsDict, const py::tuple& planned, const std::string& name,
              const py::handle& picture, std::int64_t fileBytes, const std::string& fingerprint) {
    const TStudySettings settings = studySettings(settingsDict);
    TStudyRowPlan r;
    r.codec = planned[0].cast<std::string>();
    r.fractal = planned[1].cast<bool>();
    r.value = planned[2].cast<double>();
    r.setting = planned[3].cast<std::string>();
    const bool file = py::isinstance<py::str>(picture);
    const std::string path = file ? picture.cast<std::string>() : std::string();
    TPixels pixels;
    if (!file) pixels = toPixels(picture, "the picture '" + name + "'");
    std::optional<TStudyRow> computed;
    std::string failure;
    {
        py::gil_scoped_release release;
        try {
            if (file) {
                pixels = readCodecPicture(path);
                if (studyFingerprint(pixels) != fingerprint)
                    throw EFileError("the picture '" + path +
                                     "' read here is not the one the study was planned with (other pixels or "
                                     "another size): every machine of the study must read the same file");
            }
            computed = computeStudyRow(settings, r, name, pixels, fileBytes);
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!computed) return py::make_tuple(py::none(), failure);
    computed->row.value = r.value;
    return py::make_tuple(studyRowTuple(*computed), py::none());
}

// The summary of gathered rows, by the engine's Bjøntegaard code: each curve against the
// reference picture by picture, then the mean rows.
py::list summary(const py::list& rows, const std::string& reference, const std::string& bd) {
    const TBdFit fit = parseBdFit(bd);
    std::vector<TStudyRow> gathered;
    for (const py::handle& r : rows) gathered.push_back(studyRowOf(r));
    std::vector<TStudySummaryRow> made;
    {
        py::gil_scoped_release release;
        made = studySummary(gathered, reference, fit);
    }
    return summaryTuples(made);
}

} // namespace

void bindStudy(py::module_& m) {
    m.def("study", &study, py::arg("settings"), py::arg("pictures"), py::arg("threads"), py::arg("progress"));
    m.def("study_plan", &plan, py::arg("settings"), py::arg("pictures"));
    m.def("study_row", &row, py::arg("settings"), py::arg("row"), py::arg("name"), py::arg("picture"),
          py::arg("file_bytes"), py::arg("fingerprint"));
    m.def("study_summary", &summary, py::arg("rows"), py::arg("reference"), py::arg("bd"));
}

} // namespace vortanex::python
