/*
 * Parses the command line before Qt starts. Arguments are scanned left to right: the first --help,
 * -h or --version ends the scan with its text. Qt's own options are skipped, and those that take a
 * value skip the next argument with them. Anything else ends the scan with a Refuse result
 * carrying a hint and exit status 2. When nothing is refused or answered, the default Run result
 * is returned unchanged.
 */
#include "logic/command_line.h"

#include <string_view>

namespace veltra::frontend {

namespace {

// Qt's own options (QGuiApplication and QApplication), with one or two
// dashes; the first group takes its value as the next argument.
constexpr std::string_view kQtOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qwindowgeometry",
                                                    "qwindowicon",
                                                    "qwindowtitle",
                                                    "display",
                                                    "geometry",
                                                    "title",
                                                    "icon",
                                                    "style",
                                                    "stylesheet",
                                                    "session",
                                                    "name"};
// These take no value; the names are matched with their dashes removed, so "-sync" and "--sync"
// are the same option.
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

// The option's name without its dashes; empty for no option.
std::string_view optionName(std::string_view arg) {
    // A lone "-" or a word without a leading dash gives an empty name, which the caller refuses as
    // an unexpected argument; "--" also ends up empty once its two dashes are removed, so it is
    // refused the same way.
    if (arg.size() < 2 || arg[0] != '-') return {};
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    return arg;
}

// A plain linear search for an exact match; N comes from the array's own size, so the lists above
// can grow without any count to update.
template <std::size_t N>
bool oneOf(std::string_view name, const std::string_view (&names)[N]) {
    for (std::string_view n : names) {
        if (n == name) return true;
    }
    return false;
}

constexpr const char* kHelp =
    "Usage: Veltra [OPTION]...\n"
    "Watches a bus live through the Veltra pod: pick the bus and its options,\n"
    "wire the pod as shown, press \"Go\" and read the decoded traffic, which is\n"
    "saved in the output file.\n"
    "\n"
    "  --help      print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Qt's own options (such as -platform NAME, -display DISPLAY, -style STYLE)\n"
    "are passed on to Qt.\n"
    "\n"
    "Environment:\n"
    "  VELTRA_SIM_POD=NAME   a simulated pod streaming the named bus traffic\n"
    "                        (i2c, smbus, spi, serial, async, can, usb-fs,\n"
    "                        usb-ls, 1wire, i2s) instead of the USB pod\n"
    "  XDG_DATA_HOME         the output folder is XDG_DATA_HOME/Veltra\n"
    "                        (default ~/.local/share/Veltra)\n";

}  // namespace

CommandLine parseCommandLine(int argc, const char* const* argv) {
    CommandLine c;
    // The messages need a program name even when argv is empty or argv[0] is null, so a fixed
    // fallback stands in.
    const std::string program = argc > 0 && argv[0] ? argv[0] : "Veltra";
    // This fills in c and returns a copy of it, so every caller returns the result at once; for
    // "--foo" the text reads "PROG: unrecognized option '--foo'" followed by the --help hint.
    auto refuse = [&](const std::string& why) {
        c.action = CommandLine::Action::Refuse;
        c.text = program + ": " + why + "\nTry '" + program + " --help' for more information.\n";
        c.exitStatus = 2;
        return c;
    };
    // The first decisive argument wins: in "-x --help" the unknown "-x" is refused before --help
    // is ever reached.
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as empty text, and is then refused as unexpected argument ''.
        const std::string_view arg = argv[i] ? argv[i] : "";
        if (arg == "--help" || arg == "-h") {
            c.action = CommandLine::Action::Help;
            c.text = kHelp;
            return c;
        }
        if (arg == "--version") {
            c.action = CommandLine::Action::Version;
            c.text = std::string("Veltra ") + VELTRA_VERSION + "\n";
            return c;
        }
        const std::string_view name = optionName(arg);
        if (name.empty()) return refuse("unexpected argument '" + std::string(arg) + "'");
        if (oneOf(name, kQtFlags)) continue;
        if (oneOf(name, kQtOptionsWithValue)) {
            // A value-taking option given last has nothing to take, so it is refused. The value
            // itself is not checked: in "-style --help", "--help" is consumed as the style.
            if (i + 1 >= argc) return refuse("option '" + std::string(arg) + "' needs a value");
            ++i;
            continue;
        }
        return refuse("unrecognized option '" + std::string(arg) + "'");
    }
    // Every argument was a Qt option (or there were none), so the default Run result goes back
    // with empty text and status 0.
    return c;
}

}  // namespace veltra::frontend
