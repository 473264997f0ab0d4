// The tool's manual page and bash completion against what its --help says: every command the
// tool's help lists and every option of each help stands in both, so neither falls behind
// when an option is added.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ShellOutput.h"
#include "ToolRunner.h"

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string help(const std::string& command) {
    auto result = ToolRunner::run(command.empty() ? std::vector<std::string>{"--help"}
                                                  : std::vector<std::string>{command, "--help"});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

// The options a help lists, one per line ("  -r, --rate=HZ   ...", "      --fast ...").
std::set<std::string> optionsOf(const std::string& helpText) {
    std::set<std::string> options;
    std::regex line("^ +(?:(-[A-Za-z]), +)?(--[a-z][a-z-]*)");
    std::istringstream in(helpText);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) {
            if (m[1].matched) {
                options.insert(m[1]);
            }
            options.insert(m[2]);
        }
    }
    return options;
}

// The commands the tool's help lists under "Commands:".
std::vector<std::string> commands() {
    std::vector<std::string> names;
    std::istringstream in(help(""));
    std::string text;
    while (std::getline(in, text) && text != "Commands:") {
    }
    std::regex line("^  ([a-z]+)( |$)");
    while (std::getline(in, text) && !text.empty()) {
        std::smatch m;
        if (std::regex_search(text, m, line)) {
            names.push_back(m[1]);
        }
    }
    return names;
}

// The manual page as its words read: no escaped hyphens, no font changes.
std::string manPage() {
    std::string page = readFile(QZV_MAN_PAGE);
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    return std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
}

// The manual page's section for a command (from its .SS heading to the next heading), or the
// section headed .SH name.
std::string manSection(const std::string& page, const std::string& heading) {
    std::smatch m;
    std::regex start("\n" + heading + "[ \n]");
    if (!std::regex_search(page, m, start)) {
        return {};
    }
    std::string rest = page.substr(std::size_t(m.position(0) + m.length(0)));
    std::size_t end = std::min(rest.find("\n.SS "), rest.find("\n.SH "));
    return rest.substr(0, end);
}

bool mentions(const std::string& text, const std::string& option) {
    return std::regex_search(text, std::regex("(^|[\\s\"])" + option + "([\\s=\",.]|$)"));
}

// What the completion offers for the words typed, the last one being completed.
std::set<std::string> completions(const std::vector<std::string>& words) {
    std::string command =
        "bash -c 'source \"$0\"; COMP_WORDS=(\"$@\"); "
        "COMP_CWORD=$(($# - 1)); _qzvaudio; printf \"%s\\n\" \"${COMPREPLY[@]}\"' " +
        std::string(QZV_COMPLETION);
    for (const auto& word : words) {
        command += " '" + word + "'";
    }
    std::set<std::string> offered;
    int status = -1;
    std::istringstream in(shellOutput(command, &status));
    EXPECT_EQ(status, 0) << command;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

TEST(ToolDocs, ManPageHasEveryCommandAndOption) {
    const std::string page = manPage();
    const auto names = commands();
    ASSERT_FALSE(names.empty());
    for (const auto& name : names) {
        std::string section = manSection(page, "\\.SS \"" + name);
        ASSERT_FALSE(section.empty()) << "no section for " << name;
        const auto options = optionsOf(help(name));
        EXPECT_FALSE(options.empty()) << name;
        for (const auto& option : options) {
            EXPECT_TRUE(mentions(section, option)) << name << " " << option;
        }
    }
    std::string options = manSection(page, "\\.SH OPTIONS");
    for (const auto& option : optionsOf(help(""))) {
        EXPECT_TRUE(mentions(options, option)) << option;
    }
    for (const auto& heading : {"EXIT STATUS", "EXAMPLES", "DEVICES", "FORMATS"}) {
        EXPECT_FALSE(manSection(page, std::string("\\.SH ") + heading).empty()) << heading;
    }
}

// groff reads the page without a warning, so it renders as written.
TEST(ToolDocs, ManPageRendersCleanly) {
    if (std::string(QZV_GROFF).empty()) {
        GTEST_SKIP() << "no groff to render the manual page (Debian: groff-base)";
    }
    int status = -1;
    std::string warnings = shellOutput(
        std::string(QZV_GROFF) + " -man -ww -z -Tutf8 " + QZV_MAN_PAGE + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
}

TEST(ToolDocs, CompletionOffersWhatEachHelpLists) {
    const auto names = commands();
    EXPECT_EQ(completions({"qzvaudio", ""}), std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(completions({"qzvaudio", "-"}), optionsOf(help("")));
    for (const auto& name : names) {
        EXPECT_EQ(completions({"qzvaudio", name, "-"}), optionsOf(help(name))) << name;
    }
    // Options may stand before the command; their values are no command.
    EXPECT_EQ(completions({"qzvaudio", "-D", "virtual", "-r", "8000", "loop", "-"}),
              optionsOf(help("loop")));
    EXPECT_EQ(completions({"qzvaudio", "record", "-f", "S"}),
              (std::set<std::string>{"S8", "S16_LE", "S16_BE", "S24_3LE", "S24_3BE", "S32_LE",
                                     "S32_BE"}));
    // -f takes any case, and so does its completion.
    EXPECT_EQ(completions({"qzvaudio", "play", "-f", "s2"}),
              (std::set<std::string>{"s24_3le", "s24_3be"}));
    // Readline splits --opt=VALUE and wav:PATH into words of their own: right after the
    // separator, the separator is the word being completed.
    for (const auto& device : {completions({"qzvaudio", "play", "--device", "="}),
                               completions({"qzvaudio", "play", "-D", ""})}) {
        for (const char* name : {"default", "virtual", "wav:"}) {
            EXPECT_EQ(device.count(name), 1u) << name;
        }
    }
    EXPECT_EQ(completions({"qzvaudio", "record", "--format", "=", "FLOAT6"}),
              (std::set<std::string>{"FLOAT64_LE", "FLOAT64_BE"}));
    // File names are completed in a directory of the test's own: the build directory's
    // files come and go while other tests run beside this one.
    char dir[] = "/tmp/qzvaudio-completion-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::filesystem::path root = dir;
    std::filesystem::create_directory(root / "here");
    std::ofstream(root / "here" / "near.wav").put('\0');
    std::ofstream(root / "far.wav").put('\0');
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(root / "here");
    const std::set<std::string> here{"near.wav"};
    EXPECT_EQ(completions({"qzvaudio", "play", "-D", "wav", ":"}), here);
    EXPECT_EQ(completions({"qzvaudio", "play", "--device", "=", "wav", ":"}), here);
    EXPECT_EQ(completions({"qzvaudio", "play", "-D", "wav", ":", "../"}),
              (std::set<std::string>{"../far.wav", "../here"}));
    std::filesystem::current_path(before);
    std::filesystem::remove_all(root);
    EXPECT_EQ(completions({"qzvaudio", "tone", "-f", ""}), std::set<std::string>{})
        << "tone's -f is a frequency";
}

}  // namespace
