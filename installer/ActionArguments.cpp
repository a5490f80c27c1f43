#include "installer/ActionArguments.h"

std::wstring ArgumentsText(const std::wstring& commandLine) {
    size_t at = 0;
    if (!commandLine.empty() && commandLine[0] == L'"') {
        const size_t closing = commandLine.find(L'"', 1);
        at = closing == std::wstring::npos ? commandLine.size() : closing + 1;
    } else {
        at = commandLine.find_first_of(L" \t");
        if (at == std::wstring::npos) at = commandLine.size();
    }
    at = commandLine.find_first_not_of(L" \t", at);
    return at == std::wstring::npos ? std::wstring() : commandLine.substr(at);
}

std::vector<std::wstring> ActionFields(const std::wstring& text) {
    std::vector<std::wstring> fields;
    size_t from = 0;
    for (size_t bar = text.find(L'|'); bar != std::wstring::npos; bar = text.find(L'|', from)) {
        fields.push_back(text.substr(from, bar - from));
        from = bar + 1;
    }
    fields.push_back(text.substr(from));
    return fields;
}
