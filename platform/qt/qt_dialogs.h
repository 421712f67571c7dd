// The common Open and Save dialogs as a test sees and drives them. A test
// queues a script for the next dialog; the script runs while the real
// dialog is open and acts on it as the person at the keyboard would.
// No toolkit header here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::qt {

class FileDialogView {
public:
    virtual ~FileDialogView() = default;
    virtual std::string Title() const = 0;
    virtual std::vector<std::string> TypeLabels() const = 0;
    virtual int TypeIndex() const = 0; // 1-based
    virtual std::string NameText() const = 0;
    virtual std::string Directory() const = 0;
    virtual bool HasHelpButton() const = 0;
    // The files the list shows in the current folder, once it has been
    // read (folders left out).
    virtual std::vector<std::string> ListedFiles() const = 0;
    // The headers of the detail view's columns too narrow for their text.
    virtual std::vector<std::string> CutColumns() const = 0;
    // Picks a type from the list (1-based) and lets the dialog settle.
    virtual void ChooseType(int index) = 0;
    // Replaces the text of the name field.
    virtual void TypeName(const std::string& text) = 0;
    virtual void PressHelp() = 0;
    // Presses the Open or Save button (nothing happens while it is greyed).
    virtual void Accept() = 0;
    virtual void Cancel() = 0;
};

using FileDialogScript = std::function<void(FileDialogView&)>;

// Queues a script for the next file dialog. From the first call on, a
// dialog that finds no script waiting, or that a script leaves open, is
// cancelled at once and counted in UnscriptedFileDialogs.
void ScriptFileDialog(FileDialogScript script);
int UnscriptedFileDialogs();
std::size_t PendingFileDialogScripts();
// The title of every file dialog shown, in order.
const std::vector<std::string>& FileDialogsShown();
void ResetFileDialogRecord();

} // namespace platform::qt
