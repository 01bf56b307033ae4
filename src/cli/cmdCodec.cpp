// codec IN OUT --codec NAME --quality V: a picture written by one of the comparison codecs
// at its own setting (a quality, or JPEG 2000's compression ratio), or aimed at a size.
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cliCommon.h"
#include "codecs/uCodec.h"
#include "image/uErrors.h"
#include "image/uNumeric.h"
#include "io/uFileAccess.h"

namespace vortanex::cli {

namespace {

// The two optionals tell "not given" apart from any number; runCodec demands exactly one of them.
struct TCodecArgs {
    std::string input;
    std::string output;
    std::string codec;
    std::optional<double> quality;
    std::optional<std::int64_t> targetBytes;
};

// Collects one line per registered codec, so a newly registered codec appears in the help of
// --quality by itself.
std::string settingsHelp() {
    std::string help = "The codec's own setting:";
    for (const TCodec* c : codecRegistry()) help += "\n  " + c->info().name + ": " + c->info().setting.help;
    return help;
}

void runCodec(const TCodecArgs& args, const GlobalOptions& options) {
    // The dereference relies on the parser having checked the name against the same registry in
    // addCodecCommand.
    const TCodec& codec = *findCodec(args.codec);
    const TCodecInfo& info = codec.info();
    // Equal flags mean both or neither was given, so one comparison refuses both cases. After it,
    // a missing quality implies that targetBytes is set, which the encoding below depends on.
    if (args.quality.has_value() == args.targetBytes.has_value())
        throw EParameterError("give the codec's setting with --quality, or a size with --target-bytes (not both)");
    // The allowed range differs by codec, so it is checked here and not by the option's validator,
    // which only asks for a number.
    if (args.quality) codec.checkSetting(*args.quality);
    if (args.targetBytes && !info.targetSize)
        throw EParameterError("--target-bytes: the codec " + info.name + " cannot aim at a size (" + info.title +
                              " offers none); give its " + info.setting.name + " with --quality");
    // Its name ends as the codec's files do; a device (/dev/stdout) takes any bytes.
    if (!isCodecFileName(codec, args.output)) {
        // requireExtension lets a device pass but knows a single ending. Its error is replaced by
        // one that lists every ending the codec accepts.
        try {
            requireExtension({"OUT", args.output}, info.extensions.front(), info.title);
        } catch (const EParameterError&) {
            std::string endings;
            for (const std::string& e : info.extensions) endings += (endings.empty() ? "" : ", ") + e;
            throw EParameterError("OUT '" + args.output + "': the file is written as " + info.title +
                                  ", so its name must end in " + endings);
        }
    }
    // The path checks and the library check come before the picture is read, so a refused command
    // costs no decoding or encoding.
    checkOutputs({{"OUT", args.output}}, {{"IN", args.input}});
    codec.requireLibrary();
    const TPixels picture = readCodecPicture(args.input);
    // Timed like the JPEG page: coding and writing the file, truncated to whole milliseconds.
    const auto start = std::chrono::steady_clock::now();
    // The file is built whole in memory first; an encoder that throws therefore leaves the output
    // path untouched.
    const std::vector<std::uint8_t> bytes = args.quality ? codec.encode(picture, *args.quality, args.output)
                                                         : codec.encodeToSize(picture, *args.targetBytes, args.output);
    writeFileAtomically(args.output, bytes);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const auto size = static_cast<std::int64_t>(bytes.size());
    // When OUT is standard output the summary goes to stderr, so that the text does not mix with
    // the picture's bytes.
    std::ostream& out = summaryStream({args.output});
    if (options.json) {
        nlohmann::json result = {{"file", args.output},       {"codec", info.name}, {"width", picture.outer()},
                                 {"height", picture.inner()}, {"size", size},       {"time_ms", milliseconds}};
        // The key is the codec's own name for its setting, not a fixed "quality", so readers of
        // the JSON must expect it to vary with the codec.
        if (args.quality) result[info.setting.name] = *args.quality;
        if (args.targetBytes) result["target_bytes"] = *args.targetBytes;
        printJson(result, out);
        return;
    }
    out << printable(args.output) << ": " << picture.outer() << " x " << picture.inner() << ", " << info.name << " "
        << (args.quality ? codecSettingText(codec, *args.quality)
                         : "aimed at " + std::to_string(*args.targetBytes) + " bytes")
        << ", " << size << " bytes\n"
        << "Uplynulo :" << milliseconds << " ms\n";
}

} // namespace

void addCodecCommand(CLI::App& app, const GlobalOptions& options) {
    // The options write into this object during parsing and the callback reads it afterwards. The
    // callback's copy of the pointer keeps it alive once this function has returned, while the
    // global options are held by reference and must outlive the app.
    auto args = std::make_shared<TCodecArgs>();
    auto* cmd = app.add_subcommand("codec", "Write a picture with a comparison codec: " + codecNames());
    cmd->add_option("IN", args->input, "Source picture")->required()->check(FileName);
    cmd->add_option("OUT", args->output, "File to write; its name ends as the codec's files do (.jp2, .webp, ...)")
        ->required()
        ->check(FileName);
    std::vector<std::string> names;
    for (const TCodec* c : codecRegistry()) names.push_back(c->info().name);
    cmd->add_option("--codec", args->codec, "The codec")->required()->check(CLI::IsMember(names));
    cmd->add_option("--quality", args->quality, settingsHelp())->check(CLI::Number);
    // The field is 64 bits wide, but the validator stops at the largest int, so a bigger size is
    // refused while parsing.
    cmd->add_option("--target-bytes", args->targetBytes,
                    "Aim at this file size instead (jp2: ratio = pixels / bytes; webp: libwebp's own search)")
        ->check(wholeNumberIn(1, std::numeric_limits<int>::max()));
    cmd->callback([args, &options] { runCodec(*args, options); });
}

} // namespace vortanex::cli
