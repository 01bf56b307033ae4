/*
 * Builds the options of the fractal curve and the comparison codecs from the method registry, and
 * turns the parsed result into sweep settings. addMethodOptions must run first: it binds the
 * options to the caller's struct and records the option pointers that methodSettings later asks
 * whether an option was given. Contradictory combinations are refused as usage errors, not
 * silently resolved.
 */
#include "cliSweepOptions.h"

#include <string>
#include <vector>

#include "codecs/uCodec.h"
#include "compression/uMethodRegistry.h"

namespace vortanex::cli {

namespace {

// A target is aimed at when it is varied; the method's first target also when no other is.
std::string sweepHelp(const TMethodParameter& parameter) {
    if (!parameter.target) return parameterHelp(parameter);
    std::vector<std::string> methods;
    std::string note = ", when varied";
    for (const TMethodDescriptor& m : methodRegistry()) {
        if (!m.hasTarget(parameter.name)) continue;
        methods.push_back(m.name);
        // Only a method's first target gets the longer note. With targets A, B and C, the help of
        // A ends in ", unless B or C is varied", while B and C keep ", when varied".
        if (m.targets.front() != parameter.name) continue;
        std::string others;
        for (const std::string& other : m.targets)
            if (other != parameter.name) others += (others.empty() ? "" : " or ") + other;
        note = ", unless " + others + " is varied";
    }
    std::string help = parameter.help + " (";
    for (std::size_t i = 0; i < methods.size(); ++i) help += (i ? ", " : "") + methods[i];
    return help + note + ")";
}

} // namespace

void addMethodOptions(CLI::App* cmd, TMethodOptions& options, bool varyRequired) {
    // The parser keeps references into this struct, so it must stay alive and in place until
    // parsing is done.
    TMethodOptions* o = &options;
    std::vector<std::string> names;
    for (const TMethodDescriptor& m : methodRegistry()) names.push_back(m.name);
    o->methodOption =
        cmd->add_option("--method", o->method, "Encoding method")->check(CLI::IsMember(names))->capture_default_str();
    cmd->add_option("--vary", o->vary, "NAME=V1,V2,...: the encode option to vary and its values")
        ->required(varyRequired);
    for (const TMethodParameter& p : methodParameters()) {
        // The validator runs during parsing, long after this loop, so it holds a pointer to the
        // registry's entry and not to a loop copy.
        const TMethodParameter* parameter = &p;
        // Binding to a map element is sound because inserting further names into a std::map does
        // not move the existing ones.
        o->given[p.name] = cmd->add_option("--" + p.name, o->values[p.name], sweepHelp(p))
                               ->check(CLI::Validator(
                                   [parameter](std::string& text) {
                                       double value = 0;
                                       if (!CLI::detail::lexical_cast(text, value))
                                           return "'" + text + "' is not a number";
                                       // A validator reports a refusal by returning text, so the
                                       // range error is turned into its message here.
                                       try {
                                           checkParameterValue(*parameter, value);
                                       } catch (const ERangeError& e) {
                                           return std::string(e.what());
                                       }
                                       return std::string();
                                   },
                                   "NUMBER"))
                               ->capture_default_str();
    }
    cmd->add_option("--codec", o->codecs,
                    "NAME=V1,V2,...: a comparison codec (" + codecNames() +
                        ") at its settings (jp2: compression ratios, the others qualities); repeatable")
        ->allow_extra_args(false); // one NAME=... each time, so that a picture after it stays a picture
}

TSweepSettings methodSettings(const TMethodOptions& o) {
    const TMethodDescriptor* method = findMethod(o.method);
    if (!method) throw CLI::ValidationError("--method", "no method is called '" + o.method + "'");
    TSweepSettings settings;
    settings.method = o.method;
    settings.values = o.values;
    // The values start from the general defaults; the method's own replace them only where the
    // user gave nothing, so an explicit value wins even if it equals a default.
    for (const auto& [name, value] : method->defaults)
        if (o.given.at(name)->count() == 0) settings.values[name] = value;
    if (o.vary.empty()) {
        // Without a fractal curve, its options would be dropped without a word.
        std::string given = o.methodOption != nullptr && o.methodOption->count() > 0 ? "--method" : "";
        // Only the first offending option is named, and --method goes before the parameters.
        for (const TMethodParameter& p : methodParameters())
            if (given.empty() && o.given.at(p.name)->count() > 0) given = "--" + p.name;
        if (!given.empty())
            throw CLI::ValidationError(given, "applies to the method's curve, which needs --vary NAME=V1,V2,...");
    } else {
        // The list is parsed against the chosen method; usage turns an ERangeError into a usage
        // error naming --vary.
        settings.vary = usage("--vary", [&] { return parseVary(o.vary, *method); });
    }
    // Every option given applies to every row: one the method does not read, or one that
    // is also varied, would be dropped without a word.
    std::vector<std::string> givenTargets;
    for (const TMethodParameter& p : methodParameters()) {
        if (o.given.at(p.name)->count() == 0) continue;
        if (!method->reads(p.name))
            throw CLI::ValidationError("--" + p.name, "the method " + method->name + " does not read it");
        if (p.name == settings.vary.name)
            throw CLI::ValidationError("--" + p.name, "is also varied by --vary; give its values only there");
        if (p.target) givenTargets.push_back(p.name);
    }
    // One fixed target beside a varied non-target passes. Two fixed targets clash, and so does a
    // single fixed target when --vary already varies a target.
    if (!givenTargets.empty() && (method->hasTarget(settings.vary.name) || givenTargets.size() > 1)) {
        std::string named;
        for (const std::string& name : givenTargets) named += (named.empty() ? "--" : ", --") + name;
        throw CLI::ValidationError(
            named, "the method " + method->name + " aims at one target at a time" +
                       (method->hasTarget(settings.vary.name) ? ", and --vary already varies " + settings.vary.name
                                                              : std::string()));
    }
    // At most one target is left at this point; without any, settings.target keeps its initial
    // value.
    if (!givenTargets.empty()) settings.target = givenTargets.front();
    settings.codecs = codecSettings(o);
    return settings;
}

std::vector<TCodecSeries> codecSettings(const TMethodOptions& o) {
    std::vector<TCodecSeries> codecs;
    // Repeated --codec options keep their order, and the first one refused ends the parse.
    for (const std::string& text : o.codecs) codecs.push_back(usage("--codec", [&] { return parseCodecSeries(text); }));
    return codecs;
}

} // namespace vortanex::cli
