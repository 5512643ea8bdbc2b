#include "Installer/DefaultBrowser.h"

#include <objbase.h>
#include <shellapi.h>

#include <cwchar>

namespace {

const wchar_t kUserChoiceKey[] =
    L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice";
const wchar_t kHttpCommandKey[] = L"http\\shell\\open\\command";
const wchar_t kCommandSuffix[] = L"\\shell\\open\\command";

enum { kBufferChars = 1024, kBufferBytes = 1024 };

// One value read with the buffer and size limit of the browser lookup: a
// value longer than 511 characters does not fit. size gets the bytes read.
bool ReadString(HKEY root, const wchar_t* key, const wchar_t* name, wchar_t* buffer, DWORD* size) {
    HKEY handle = NULL;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return false;
    *size = kBufferBytes;
    const bool read = RegQueryValueExW(handle, name, NULL, NULL, reinterpret_cast<LPBYTE>(buffer),
                                       size) == ERROR_SUCCESS;
    RegCloseKey(handle);
    return read;
}

// A folder is no program, though PathFileExistsW would say it exists.
bool IsExistingFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool FindBrowserCommand(std::wstring* command) {
    wchar_t buffer[kBufferChars] = {};
    DWORD size = 0;
    bool found = false;
    bool emptyChoice = false;
    wchar_t progid[kBufferChars] = {};
    DWORD progidSize = 0;
    found = ReadString(HKEY_CURRENT_USER, kUserChoiceKey, L"Progid", progid, &progidSize);
    if (found && progidSize != 0) {
        progid[kBufferChars - 1] = L'\0';
        std::wstring key = progid;
        key += kCommandSuffix;
        found = ReadString(HKEY_CLASSES_ROOT, key.c_str(), L"", buffer, &size);
    } else if (found) {
        // A choice read as empty ends the lookup with no command.
        emptyChoice = true;
    }
    if (!found && !emptyChoice) {
        memset(buffer, 0, sizeof(buffer));
        found = ReadString(HKEY_CLASSES_ROOT, kHttpCommandKey, L"", buffer, &size);
    }
    buffer[kBufferChars - 1] = L'\0';
    if (!found || emptyChoice || buffer[0] == L'\0') return false;
    *command = buffer;
    return true;
}

CBrowserLaunch SplitBrowserCommand(const std::wstring& command, const wchar_t* url) {
    CBrowserLaunch launch;
    launch.program = command;
    const size_t open = launch.program.find(L'"');
    if (open != std::wstring::npos) {
        launch.program = launch.program.substr(open + 1);
        const size_t close = launch.program.find(L'"');
        if (close != std::wstring::npos) {
            launch.parameters = launch.program.substr(close + 1);
            launch.program.resize(close);
        }
    } else if (!IsExistingFile(launch.program)) {
        // An unquoted command with arguments: the program is the shortest
        // part before a blank that names a file (not a folder), as
        // CreateProcess reads an unquoted command line. Without one the
        // whole text stays.
        for (size_t blank = launch.program.find(L' '); blank != std::wstring::npos;
             blank = launch.program.find(L' ', blank + 1)) {
            const std::wstring head = launch.program.substr(0, blank);
            if (IsExistingFile(head)) {
                launch.parameters = launch.program.substr(blank);
                launch.program = head;
                break;
            }
        }
    }
    const size_t placeholder = launch.parameters.find(L"%1");
    if (placeholder != std::wstring::npos) {
        launch.parameters.replace(placeholder, 2, url);
    } else {
        launch.parameters = url;
    }
    return launch;
}

void OpenUrlInDefaultBrowser(const wchar_t* url, int showCommand) {
    if (url == NULL) return;
    const std::wstring address = url;
    std::wstring command;
    if (!FindBrowserCommand(&command)) return;
    const CBrowserLaunch launch = SplitBrowserCommand(command, address.c_str());
    const HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ShellExecuteW(NULL, L"open", launch.program.c_str(), launch.parameters.c_str(), NULL,
                  showCommand);
    if (com == S_OK) CoUninitialize();
}
