#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Installer/DefaultBrowser.h"
#include "installer_test_util.h"
#include "test_util.h"
#include "worker_test_util.h"

namespace {

using insttest::RegistryValue;
using insttest::TempFolder;

const wchar_t kUserChoice[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
// A class of the tests' own. kProgidCommand repeats the name as the first part of its key, so the
// two must change together, or the choice would lead to a key that no test writes.
const wchar_t kProgid[] = L"TavrineTestURL";
const wchar_t kProgidCommand[] = L"TavrineTestURL\\shell\\open\\command";
const wchar_t kHttpCommand[] = L"http\\shell\\open\\command";
// Holds neither blank nor quote, so it stays one argument whether the command quotes %1 or not.
// The cases of Split spell it out again in their expected parameters.
const wchar_t kUrl[] = L"http://127.0.0.1:8080/license.html";
const DWORD kStartTimeoutMs = 15000;

// With a closed quote, the program is the text inside the quotes and the parameters are the rest,
// its leading blank included, with %1 replaced. Without %1 the registered parameters are dropped,
// so -nohome is gone from the second result. The unquoted cases rely on C:\Missing\b.exe not
// existing on the test machine.
TEST(BrowserCommand, Split) {
    struct Case {
        const wchar_t* command;
        const wchar_t* program;
        const wchar_t* parameters;
    };
    const Case kCases[] = {
        {L"\"C:\\Browser\\b.exe\" --single \"%1\"", L"C:\\Browser\\b.exe",
         L" --single \"http://127.0.0.1:8080/license.html\""},
        // Without "%1" the address is the only parameter.
        {L"\"C:\\Browser\\b.exe\" -nohome", L"C:\\Browser\\b.exe", kUrl},
        {L"\"C:\\Browser\\b.exe\"", L"C:\\Browser\\b.exe", kUrl},
        // Only the first placeholder is replaced.
        {L"\"C:\\B\\b.exe\" %1 %1", L"C:\\B\\b.exe", L" http://127.0.0.1:8080/license.html %1"},
        // An unquoted command naming no file stays whole.
        {L"C:\\Missing\\b.exe %1", L"C:\\Missing\\b.exe %1", kUrl},
        {L"C:\\Missing\\b.exe", L"C:\\Missing\\b.exe", kUrl},
        // A quote that is never closed: everything after it is the program.
        {L"\"C:\\Browser\\b.exe %1", L"C:\\Browser\\b.exe %1", kUrl},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.command));
        const CBrowserLaunch launch = SplitBrowserCommand(c.command, kUrl);
        EXPECT_EQ(launch.program, c.program);
        EXPECT_EQ(launch.parameters, c.parameters);
    }
}

TEST(BrowserCommand, UnquotedCommandsFindTheirProgram) {
    TempFolder folder(L"browser");
    // The blank matters: a cut there leaves a path ending in \My, which names no file, so the
    // search has to go on to a later blank.
    const std::wstring inFolder = folder / L"My Browser";
    ASSERT_TRUE(CreateDirectoryW(inFolder.c_str(), NULL));
    const std::wstring program = inFolder + L"\\b.exe";
    // Nothing in this test runs the file, so two bytes of content will do.
    ASSERT_TRUE(testutil::WriteFileBytes(program, "MZ"));
    // A folder named as the part of a program's path before its blank.
    const std::wstring tools = folder / L"Tools";
    // Begins like Tools. In "...\Tools x\b.exe %1" the part before that blank is an existing
    // folder, and the split must pass over it and go on to b.exe.
    const std::wstring toolsX = folder / L"Tools x";
    ASSERT_TRUE(CreateDirectoryW(tools.c_str(), NULL));
    ASSERT_TRUE(CreateDirectoryW(toolsX.c_str(), NULL));
    const std::wstring behindFolder = toolsX + L"\\b.exe";
    ASSERT_TRUE(testutil::WriteFileBytes(behindFolder, "MZ"));
    struct Case {
        std::wstring command;
        std::wstring program;
        std::wstring parameters;
    };
    // The shortest part before a blank that names a file, as CreateProcess
    // reads an unquoted command line; blanks in the folder included. A part
    // that names a folder is no program.
    const Case kCases[] = {
        {program + L" -url %1", program, std::wstring(L" -url ") + kUrl},
        {program, program, kUrl},
        {behindFolder + L" %1", behindFolder, std::wstring(L" ") + kUrl},
        {tools + L" y\\b.exe %1", tools + L" y\\b.exe %1", kUrl},
    };
    // The last case has a folder Tools but none named "Tools y", so no part names a file. The
    // whole command, %1 included, is then expected as the program and the address as the
    // parameters.
    for (const Case& c : kCases) {
        SCOPED_TRACE(testutil::Narrow(c.command));
        const CBrowserLaunch launch = SplitBrowserCommand(c.command, kUrl);
        EXPECT_EQ(launch.program, c.program);
        EXPECT_EQ(launch.parameters, c.parameters);
    }
}

// The registry places of the lookup, written by the test and put back.
class BrowserRegistryTest : public ::testing::Test {
protected:
    // An empty value name stands for the default value of a key, which is where Windows keeps the
    // command of an open verb.
    BrowserRegistryTest()
        : choice_(HKEY_CURRENT_USER, kUserChoice, L"Progid"),
          progidCommand_(HKEY_CLASSES_ROOT, kProgidCommand, L""),
          httpCommand_(HKEY_CLASSES_ROOT, kHttpCommand, L""),
          folder_(L"browser") {}

    // Leaves two runnable programs and no user choice. The programs need different file names,
    // because their records are told apart by file name alone.
    void SetUp() override {
        records_ = folder_ / L"records";
        ASSERT_TRUE(CreateDirectoryW(records_.c_str(), NULL));
        // A program started from here inherits the variable and so learns where to put its record.
        testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", records_);
        const std::wstring inFolder = folder_ / L"My Browser";
        ASSERT_TRUE(CreateDirectoryW(inFolder.c_str(), NULL));
        chosen_ = inFolder + L"\\chosen.exe";
        classDefault_ = folder_ / L"classdefault.exe";
        const std::wstring standIn = testutil::FixturePath("fake_setup_unsigned.exe");
        ASSERT_TRUE(CopyFileW(standIn.c_str(), chosen_.c_str(), FALSE));
        ASSERT_TRUE(CopyFileW(standIn.c_str(), classDefault_.c_str(), FALSE));
        // Whatever browser the user running the tests has chosen, each test begins without a
        // Progid.
        choice_.Remove();
    }
    void TearDown() override { testutil::SetEnv(L"TAVRINE_FAKE_SETUP_RECORD_DIR", L""); }

    // The arguments the stand-in of that name was started with: its command
    // line after the program, without the blanks between.
    std::wstring StartedWith(const std::wstring& program) {
        std::wstring module, commandLine;
        const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
        // On a timeout the returned text equals no expected argument string, so the caller's
        // comparison fails with a readable message.
        if (!insttest::ReadStandInRecord(records_, name, &module, &commandLine, kStartTimeoutMs)) {
            return L"<not started>";
        }
        // The record was found by file name only; the full path shows that the copy in the right
        // folder ran.
        EXPECT_EQ(module, program);
        const std::wstring quoted = L"\"" + program + L"\"";
        // If the line does not begin with the quoted program, nothing but leading blanks is cut
        // off and the caller sees the line as it was.
        size_t at = commandLine.compare(0, quoted.size(), quoted) == 0 ? quoted.size() : 0;
        while (at < commandLine.size() && commandLine[at] == L' ') ++at;
        return commandLine.substr(at);
    }
    // Looks once, without waiting, for a record such as chosen.exe.txt.
    bool Started(const std::wstring& program) {
        const std::wstring name = program.substr(program.find_last_of(L'\\') + 1);
        return testutil::FileExists(records_ + L"\\" + name + L".txt");
    }

    RegistryValue choice_;
    RegistryValue progidCommand_;
    RegistryValue httpCommand_;
    TempFolder folder_;
    std::wstring records_;
    std::wstring chosen_;
    std::wstring classDefault_;
};

// Both places hold a command and the one behind the Progid must win. The lookup returns it as
// registered, with %1 still in it; the address is filled in when it is opened.
TEST_F(BrowserRegistryTest, TheUserChoiceComesFirst) {
    ASSERT_TRUE(choice_.SetString(kProgid));
    ASSERT_TRUE(progidCommand_.SetString(L"\"" + chosen_ + L"\" --single-argument \"%1\""));
    ASSERT_TRUE(httpCommand_.SetString(L"\"" + classDefault_ + L"\" %1"));
    std::wstring command;
    ASSERT_TRUE(FindBrowserCommand(&command));
    EXPECT_EQ(command, L"\"" + chosen_ + L"\" --single-argument \"%1\"");

    OpenUrlInDefaultBrowser(kUrl, SW_SHOWNORMAL);
    EXPECT_EQ(StartedWith(chosen_), std::wstring(L"--single-argument \"") + kUrl + L"\"");
    EXPECT_FALSE(Started(classDefault_));
}

TEST_F(BrowserRegistryTest, WithoutPlaceholderTheAddressIsTheOnlyArgument) {
    ASSERT_TRUE(choice_.SetString(kProgid));
    ASSERT_TRUE(progidCommand_.SetString(L"\"" + chosen_ + L"\" -nohome"));
    OpenUrlInDefaultBrowser(kUrl, SW_SHOWNORMAL);
    EXPECT_EQ(StartedWith(chosen_), kUrl);
}

// The path of chosen_ has a blank in "My Browser" and the command has no quotes, so the start
// depends on the split finding the file across that blank.
TEST_F(BrowserRegistryTest, AnUnquotedCommandWithArgumentsStartsItsProgram) {
    ASSERT_TRUE(choice_.SetString(kProgid));
    ASSERT_TRUE(progidCommand_.SetString(chosen_ + L" -url %1"));
    OpenUrlInDefaultBrowser(kUrl, SW_SHOWNORMAL);
    EXPECT_EQ(StartedWith(chosen_), std::wstring(L"-url ") + kUrl);
}

TEST_F(BrowserRegistryTest, TheClassDefaultServesWithoutAUsableChoice) {
    struct Case {
        const char* name;
        bool choice;         // Progid written
        bool progidCommand;  // its command written
    };
    const Case kCases[] = {
        {"no user choice", false, false},
        {"a choice without command", true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Objects of this pass over the same values as choice_ and progidCommand_. Both values are
        // removed first, so nothing written earlier can decide the lookup.
        RegistryValue choice(HKEY_CURRENT_USER, kUserChoice, L"Progid");
        RegistryValue progidCommand(HKEY_CLASSES_ROOT, kProgidCommand, L"");
        choice.Remove();
        progidCommand.Remove();
        if (c.choice) {
            ASSERT_TRUE(choice.SetString(kProgid));
        }
        if (c.progidCommand) {
            ASSERT_TRUE(progidCommand.SetString(L"\"" + chosen_ + L"\" %1"));
        }
        ASSERT_TRUE(httpCommand_.SetString(L"\"" + classDefault_ + L"\" \"%1\""));
        std::wstring command;
        ASSERT_TRUE(FindBrowserCommand(&command));
        EXPECT_EQ(command, L"\"" + classDefault_ + L"\" \"%1\"");
    }
    OpenUrlInDefaultBrowser(kUrl, SW_SHOWNORMAL);
    EXPECT_EQ(StartedWith(classDefault_), std::wstring(L"\"") + kUrl + L"\"");
}

TEST_F(BrowserRegistryTest, NoCommandOpensNothing) {
    // A choice read as empty ends the lookup, the class default included.
    ASSERT_TRUE(choice_.SetRaw(L"", 0));
    // A usable class default is in place, so it is the empty choice that makes the lookup fail.
    ASSERT_TRUE(httpCommand_.SetString(L"\"" + classDefault_ + L"\" %1"));
    // The starting text shows that a failed lookup leaves the caller's string as it was.
    std::wstring command = L"untouched";
    EXPECT_FALSE(FindBrowserCommand(&command));
    EXPECT_EQ(command, L"untouched");

    // An empty class default with no choice.
    choice_.Remove();
    ASSERT_TRUE(httpCommand_.SetString(L""));
    EXPECT_FALSE(FindBrowserCommand(&command));
    OpenUrlInDefaultBrowser(kUrl, SW_SHOWNORMAL);
    EXPECT_FALSE(Started(classDefault_));
}

// A command that does not fit is treated like a missing one: it is not returned cut short, and the
// class default is used.
TEST_F(BrowserRegistryTest, ACommandLongerThanTheBufferIsNotRead) {
    ASSERT_TRUE(choice_.SetString(kProgid));
    // 512 characters with the terminator take more than the 1024 bytes read.
    std::wstring longCommand = L"\"" + chosen_ + L"\" ";
    // 512 characters of two bytes and the terminator make 1026 bytes. The padding follows the
    // quoted program, so only the length is unusual.
    longCommand.resize(512, L'x');
    ASSERT_TRUE(progidCommand_.SetString(longCommand));
    ASSERT_TRUE(httpCommand_.SetString(L"\"" + classDefault_ + L"\" %1"));
    std::wstring command;
    ASSERT_TRUE(FindBrowserCommand(&command));
    EXPECT_EQ(command, L"\"" + classDefault_ + L"\" %1");
}

}  // namespace
