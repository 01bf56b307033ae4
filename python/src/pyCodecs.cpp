/*
 * Lets Python list the comparison codecs, encode a picture with one of them and decode its bytes.
 * Both directions look the codec up by name and convert between Python objects and C++ buffers
 * under the interpreter lock, releasing it only around the codec's own work. Encoding settles the
 * file ending and the choice between a setting and a target size before it converts the picture,
 * so a wrong argument costs little.
 */
#include "pyCodecs.h"

#include <pybind11/numpy.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/uCodec.h"
#include "image/uErrors.h"
#include "image/uMemoryBudget.h"
#include "pyPictures.h"

namespace vortanex::python {

namespace {

// Turns the null result of a failed lookup into an error that lists the valid names, so callers
// can use the reference without a test.
const TCodec& codecNamed(const std::string& name) {
    const TCodec* codec = findCodec(name);
    if (codec == nullptr) throw EParameterError("there is no codec '" + name + "'; the codecs are " + codecNames());
    return *codec;
}

py::dict codecs() {
    py::dict all;
    // Python dicts keep insertion order, so the result lists the codecs in registry order.
    for (const TCodec* codec : codecRegistry()) {
        const TCodecInfo& i = codec->info();
        py::dict d;
        d["title"] = i.title;
        d["setting"] = i.setting.name;
        d["help"] = i.setting.help;
        d["minimum"] = i.setting.minValue;
        d["maximum"] = i.setting.maxValue; // inf: no upper bound
        d["integer"] = i.setting.integer;
        d["default"] = i.setting.defaultValue;
        d["extensions"] = py::cast(i.extensions);
        d["target_bytes"] = i.targetSize;
        d["library"] = i.library;
        d["package"] = i.package;
        all[py::str(i.name)] = d;
    }
    return all;
}

// The file the codec writes of the picture at `setting`, or aimed at `targetBytes`: the
// bytes vortanex-cli codec writes into a file of this ending (JPEG 2000: .j2k and .j2c a
// bare codestream, .jp2 the JP2 file format).
py::bytes encode(const py::handle& picture, const std::string& name, std::optional<double> setting,
                 std::optional<std::int64_t> targetBytes, const std::string& extension) {
    const TCodec& codec = codecNamed(name);
    const TCodecInfo& info = codec.info();
    // An empty extension selects the codec's first one, so a codec must declare at least one. Only
    // the ASCII letters A to Z are lowered: \".JP2\" becomes \".jp2\".
    std::string ending = extension.empty() ? info.extensions.front() : extension;
    for (char& c : ending)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!isCodecFileName(codec, ending)) {
        std::string endings;
        for (const std::string& e : info.extensions) endings += (endings.empty() ? "" : ", ") + e;
        throw EParameterError("the extension '" + extension + "' is not one of " + info.title + "'s: " + endings);
    }
    // The two flags are equal when both options are given and when neither is, so one test rejects
    // both cases.
    if (setting.has_value() == targetBytes.has_value())
        throw EParameterError("give the codec's " + info.setting.name + " or target_bytes (one of them)");
    if (setting) codec.checkSetting(*setting);
    if (targetBytes && !info.targetSize)
        throw EParameterError("target_bytes: the codec " + info.name + " cannot aim at a size (" + info.title +
                              " offers none); give its " + info.setting.name);
    const TPixels pixels = toPixels(picture, "picture");
    // No file of this name is opened here; the codec receives the name so that its ending can
    // select the format.
    const std::string fileName = "picture" + ending;
    std::vector<std::uint8_t> bytes;
    {
        py::gil_scoped_release release;
        // Exactly one option is set by now, so testing setting is enough to choose the call. The
        // size is known only after encoding, hence the memory check at this point.
        bytes = setting ? codec.encode(pixels, *setting, fileName) : codec.encodeToSize(pixels, *targetBytes, fileName);
        // The copy into a Python bytes object.
        checkMemory(bytes.size(), "the " + std::to_string(bytes.size()) + " bytes of " + fileName);
    }
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The gray levels of a file of the codec, as the command line reads such a file.
py::array_t<std::uint8_t> decode(const py::bytes& data, const std::string& name) {
    const TCodec& codec = codecNamed(name);
    // The view points into the Python object without copying. The copy made below, once its size
    // is checked, gives the codec a buffer of its own to take over while the lock is released.
    const std::string_view view(data);
    const std::string what = "the " + name + " bytes";
    checkMemory(view.size(), "the " + std::to_string(view.size()) + " bytes of " + what);
    std::vector<std::uint8_t> bytes(view.begin(), view.end());
    TPixels pixels;
    {
        py::gil_scoped_release release;
        pixels = codec.decode(std::move(bytes), what);
    }
    return toArray(pixels);
}

} // namespace

// No argument has a default here, so Python must pass each one, with None for whichever of setting
// and target_bytes is not used.
void bindCodecs(py::module_& m) {
    m.def("codecs", &codecs);
    m.def("codec_encode", &encode, py::arg("picture"), py::arg("name"), py::arg("setting"), py::arg("target_bytes"),
          py::arg("extension"));
    m.def("codec_decode", &decode, py::arg("data"), py::arg("name"));
}

} // namespace vortanex::python
