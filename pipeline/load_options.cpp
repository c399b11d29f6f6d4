/*
 * Recognises the load options on a command line and turns their text into numbers in LoadOptions.
 * takeLoadOption matches the argument at i, fetches its value through valueOf or straight from
 * argv, and checks it with finiteNumber before storing it. A malformed value is reported on
 * standard error through badValue and ends in OptionParse::Bad. The index i is shared with the
 * caller and moves past each value consumed.
 */
#include "pipeline/load_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "volume/grid_geometry.h"

namespace fluxskel {

// strtod also accepts "inf" and "nan", so true does not mean finite; finiteNumber adds that test.
bool isNumberArgument(const char* text) {
    char* end = nullptr;
    std::strtod(text, &end);
    return end != text && *end == '\0';
}

bool isIntegerArgument(const char* text) {
    char* end = nullptr;
    // strtol sets errno only on failure, so an ERANGE left by an earlier call would refuse a good
    // number.
    errno = 0;
    std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno != ERANGE;
}

namespace {

/// The message of a malformed value, after the program's name.
void badValue(const char* program, const char* option, const char* needs, const char* given) {
    const char* slash = std::strrchr(program, '/');
    std::fprintf(stderr, "%s: %s needs %s, not '%s' (see --help).\n", slash ? slash + 1 : program, option, needs,
                 given ? given : "");
}

/// The value of "--name=value" or the next argument.
const char* valueOf(int argc, char** argv, int& i, std::size_t nameLength) {
    // The caller has already matched the name, so this character is '=' or the terminator.
    // "--level=" yields an empty text, which the number tests then refuse.
    if (argv[i][nameLength] == '=') return argv[i] + nameLength + 1;
    return i + 1 < argc ? argv[++i] : nullptr;
}

bool finiteNumber(const char* text, double& v) {
    if (!text || !isNumberArgument(text)) return false;
    v = std::strtod(text, nullptr);
    return std::isfinite(v);
}

}  // namespace

OptionParse takeLoadOption(int argc, char** argv, int& i, LoadOptions& options) {
    const char* a = argv[i];
    auto is = [&](const char* name) {
        const std::size_t n = std::strlen(name);
        // "--levels" does not match: its character at index 7 is 's'.
        return std::strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=');
    };
    if (is("--level") || is("--label")) {
        const bool level = is("--level");
        // 7 is the length of both names.
        const char* text = valueOf(argc, argv, i, 7);
        double v = 0;
        // A label must pass both tests: "1e3" is a number but stops strtol at 'e', so it is
        // refused.
        if (level ? !finiteNumber(text, v) : !(text && isIntegerArgument(text) && finiteNumber(text, v)))
            return badValue(argv[0], level ? "--level" : "--label", level ? "a number" : "a whole number", text),
                   OptionParse::Bad;
        const ObjectRule::Kind kind = level ? ObjectRule::Kind::Level : ObjectRule::Kind::Label;
        // Repeating the same option is allowed, and the last value wins.
        if (!options.object.isDefault() && options.object.kind != kind) {
            const char* slash = std::strrchr(argv[0], '/');
            std::fprintf(stderr, "%s: --level and --label exclude each other (see --help).\n",
                         slash ? slash + 1 : argv[0]);
            return OptionParse::Bad;
        }
        options.object.kind = kind;
        options.object.value = v;
        return OptionParse::Taken;
    }
    if (std::strcmp(a, "--spacing") == 0) {
        for (int k = 0; k < 3; ++k) {
            const char* text = i + 1 < argc ? argv[++i] : nullptr;
            double v = 0;
            if (!finiteNumber(text, v) || !spacingProblem(v).empty()) {
                char needs[80];
                std::snprintf(needs, sizeof needs, "three positive numbers from %g to %g", kMinSpacing, kMaxSpacing);
                return badValue(argv[0], "--spacing", needs, text), OptionParse::Bad;
            }
            options.spacing[k] = v;
        }
        // Set only once all three values have passed.
        options.overrideSpacing = true;
        return OptionParse::Taken;
    }
    // i is untouched here, so the caller can offer the same argument to another parser.
    return OptionParse::NotMine;
}

const char* loadOptionsHelp() {
    return "      --level V      object: the voxels whose sample value is above V (default: each\n"
           "                     format's own, see the README)\n"
           "      --label L      object: the voxels whose sample value is L (a label volume)\n"
           "      --spacing SX SY SZ  the physical voxel size along x, y and z, instead of the file's:\n"
           "                     written into the outputs, and distance, velocity and flux in\n"
           "                     physical units (plain flux, no --collapse; default 1 1 1)\n";
}

}  // namespace fluxskel
