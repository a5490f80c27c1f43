#include "installer/TaskDefinition.h"

std::wstring FillTaskDefinition(const std::wstring& definition, const TaskFolders& folders) {
    const struct {
        const wchar_t* name;
        const std::wstring& folder;
    } fills[] = {{L"{program folder}", folders.program},
                 {L"{textfile folder}", folders.textfile},
                 {L"{data folder}", folders.data}};
    std::wstring filled;
    size_t from = 0;
    for (size_t open = definition.find(L'{'); open != std::wstring::npos;
         open = definition.find(L'{', from)) {
        filled.append(definition, from, open - from);
        const size_t close = definition.find(L'}', open);
        if (close == std::wstring::npos) return {};
        const std::wstring name = definition.substr(open, close + 1 - open);
        const std::wstring* folder = nullptr;
        for (const auto& fill : fills) {
            if (name == fill.name) folder = &fill.folder;
        }
        if (folder == nullptr) return {};
        const std::wstring written = WithoutClosingBackslashes(*folder);
        if (written.empty()) return {};
        filled += XmlEscaped(written);
        from = close + 1;
    }
    return filled.append(definition, from, std::wstring::npos);
}

std::wstring WithoutClosingBackslashes(std::wstring folder) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    return folder;
}

std::wstring XmlEscaped(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text) {
        switch (c) {
            case L'&':
                escaped += L"&amp;";
                break;
            case L'<':
                escaped += L"&lt;";
                break;
            case L'>':
                escaped += L"&gt;";
                break;
            case L'"':
                escaped += L"&quot;";
                break;
            case L'\'':
                escaped += L"&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string DefinitionFileBytes(const std::wstring& definition) {
    std::string bytes = "\xFF\xFE";
    const auto put = [&bytes](wchar_t c) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>((c >> 8) & 0xFF);
    };
    for (size_t i = 0; i < definition.size(); ++i) {
        const wchar_t c = definition[i];
        if (c == L'\n' && (i == 0 || definition[i - 1] != L'\r')) put(L'\r');
        put(c);
    }
    return bytes;
}
