// The scheduled task that runs the log report on a kiosk, as the installer writes its
// definition: the template with this installation's folders filled in, in the encoding the
// Task Scheduler reads.
#pragma once

#include <string>

// The folders a definition names, each as Windows Installer gives it (with or without a
// closing backslash).
struct TaskFolders {
    std::wstring program;   // where VistalyneLogReport.exe is
    std::wstring textfile;  // windows_exporter's textfile folder, where the metrics go
    std::wstring data;      // the report's state and JSON Lines
};

// The definition this release registers, before its folders are filled in
// (release/VistalyneLogReport.task.xml, built in).
std::wstring TaskDefinitionTemplate();

// The template with every {program folder}, {textfile folder} and {data folder} replaced by that
// folder without its closing backslashes, escaped for XML. Empty when the template names any
// other {...}, or a folder is empty: a definition with a hole would have the report write
// somewhere no one meant.
std::wstring FillTaskDefinition(const std::wstring& definition, const TaskFolders& folders);

// A folder as a path is built from it, folder + "\\" + name: without its closing backslashes, so
// "C:\\" becomes "C:" and the path is still "C:\\name".
std::wstring WithoutClosingBackslashes(std::wstring folder);

// Text as XML character data and attribute values take it.
std::wstring XmlEscaped(const std::wstring& text);

// The bytes of a definition file: UTF-16 little-endian with its byte order mark, and Windows
// line ends, as the Task Scheduler writes its own.
std::string DefinitionFileBytes(const std::wstring& definition);
