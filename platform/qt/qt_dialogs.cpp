// The common Open and Save dialogs over Qt's own (non-native) file dialog,
// so that the hook can reach the name field and the type list, and so that
// tests can drive the very dialog a user sees.
#include "platform/qt/qt_dialogs.h"

#include "platform/qt/qt_backend.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeySequence>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QShortcut>
#include <QThread>
#include <QTreeView>

#include <algorithm>
#include <deque>

namespace platform::qt {

namespace {

// The dialog being shown (file dialogs are modal: one at a time).
struct ActiveDialog {
    WindowId id = 0;
    QFileDialog* dialog = nullptr;
    QLineEdit* name = nullptr;
    QComboBox* types = nullptr;
    QPushButton* help = nullptr;
    WindowProc hook = nullptr;
};
ActiveDialog active;
WindowId nextDialogId = 0x40000000; // far from the windows' numbers

std::deque<FileDialogScript> scripts;
bool scripted = false;
int unscripted = 0;
std::vector<std::string> shown;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// "*.bmp;*.dib" in the form Qt reads from a filter's last parentheses.
// "*.*" means every file here, also those without a dot.
QString QtPatterns(const std::string& pattern) {
    QStringList parts = Q(pattern).split(u';', Qt::SkipEmptyParts);
    for (QString& p : parts)
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*");
    return parts.join(u' ');
}

QPushButton* AcceptButton(QFileDialog& dlg) {
    auto* box = dlg.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!box)
        return nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// What the name field says is what the dialog returns: a file still
// selected in the list from an earlier name would win over it otherwise.
void SetNameText(const ActiveDialog& d, const QString& text) {
    if (!d.name)
        return;
    if (auto* list = d.dialog->findChild<QListView*>(QStringLiteral("listView")))
        list->clearSelection();
    if (auto* tree = d.dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        tree->clearSelection();
    d.name->setText(text);
}

class View : public FileDialogView {
public:
    explicit View(ActiveDialog& d) : d_(d) {}
    std::string Title() const override { return d_.dialog->windowTitle().toStdString(); }
    std::vector<std::string> TypeLabels() const override {
        std::vector<std::string> labels;
        if (d_.types)
            for (int i = 0; i < d_.types->count(); ++i)
                labels.push_back(d_.types->itemText(i).toStdString());
        return labels;
    }
    int TypeIndex() const override { return d_.types ? d_.types->currentIndex() + 1 : 0; }
    std::string NameText() const override { return d_.name ? d_.name->text().toStdString() : ""; }
    std::string Directory() const override {
        return d_.dialog->directory().absolutePath().toStdString();
    }
    bool HasHelpButton() const override { return d_.help != nullptr; }
    std::vector<std::string> ListedFiles() const override {
        std::vector<std::string> names;
        auto* model = d_.dialog->findChild<QFileSystemModel*>();
        if (!model)
            return names;
        // The folder is read by a thread of the model's; wait until its rows
        // have stopped changing.
        const QModelIndex root = model->index(d_.dialog->directory().absolutePath());
        QElapsedTimer clock;
        clock.start();
        int rows = -1;
        qint64 steadySince = 0;
        while (clock.elapsed() < 5000) {
            Settle();
            if (model->canFetchMore(root))
                model->fetchMore(root);
            const int now = model->rowCount(root);
            if (now != rows) {
                rows = now;
                steadySince = clock.elapsed();
            } else if (rows > 0 && clock.elapsed() - steadySince > 300) {
                break;
            }
            QThread::msleep(10);
        }
        for (int r = 0; r < model->rowCount(root); ++r) {
            const QModelIndex i = model->index(r, 0, root);
            if (!model->isDir(i) && (model->flags(i) & Qt::ItemIsEnabled))
                names.push_back(model->fileName(i).toStdString());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> CutColumns() const override {
        std::vector<std::string> cut;
        auto* tree = d_.dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!tree || !tree->model())
            return {"(no detail view)"};
        Settle();
        const QAbstractItemView* view = tree;
        for (int c = 0; c < tree->header()->count(); ++c)
            if (tree->columnWidth(c) < std::max(view->sizeHintForColumn(c),
                                                tree->header()->sectionSizeHint(c)))
                cut.push_back(tree->model()->headerData(c, Qt::Horizontal).toString().toStdString());
        return cut;
    }
    void ChooseType(int index) override {
        if (!d_.types || index < 1 || index > d_.types->count())
            return;
        d_.types->setCurrentIndex(index - 1);
        emit d_.types->activated(index - 1);
        emit d_.types->textActivated(d_.types->itemText(index - 1));
        Settle();
    }
    void TypeName(const std::string& text) override {
        SetNameText(d_, Q(text));
        Settle();
    }
    void PressHelp() override {
        if (d_.help)
            d_.help->click();
        Settle();
    }
    void Accept() override {
        if (QPushButton* ok = AcceptButton(*d_.dialog))
            ok->click();
    }
    void Cancel() override { d_.dialog->reject(); }

private:
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    ActiveDialog& d_;
};

void RunScript() {
    if (!active.dialog || !active.dialog->isVisible())
        return;
    if (!scripts.empty()) {
        FileDialogScript script = std::move(scripts.front());
        scripts.pop_front();
        View view(active);
        script(view);
    }
    if (active.dialog && active.dialog->isVisible()) {
        ++unscripted;
        active.dialog->reject();
    }
}

bool PathWritableHere(const QFileInfo& info) { return QFileInfo(info.absolutePath()).isDir(); }

bool RunFileDialog(QtBackend& backend, FileDialogRequest& req, bool save) {
    Win* owner = backend.Find(req.owner);
    QFileDialog dlg(owner ? owner->top : nullptr);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true); // asked below, through our boxes
    dlg.setOption(QFileDialog::ReadOnly, false);
    // Qt's save mode changes the name's extension itself when the type
    // changes; the hook's rule is to be the only one, so both dialogs run
    // in open mode and the Save dialog takes any name.
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(save || !(req.flags & FileMustExist) ? QFileDialog::AnyFile
                                                         : QFileDialog::ExistingFile);
    if (save)
        dlg.setLabelText(QFileDialog::Accept, QStringLiteral("&Save"));
    dlg.setWindowTitle(Q(req.title));
    // Modal to the program's window only, so that the help window it opens
    // can still be read and scrolled.
    if (owner)
        dlg.setWindowModality(Qt::WindowModal);
    dlg.setDirectory(req.initialDir.empty() ? QDir::currentPath() : Q(req.initialDir));

    QStringList filters;
    for (const FileFilter& f : req.filters)
        filters << Q(f.label) + QStringLiteral(" (") + QtPatterns(f.pattern) + u')';
    // Names match their types whatever the letter case (IMG_0001.JPG is a
    // JPEG as much as photo.jpg).
    dlg.setFilter(dlg.filter() & ~QDir::CaseSensitive);
    dlg.setNameFilters(filters);
    int index = req.filterIndex;
    if (index < 1 || index > int(filters.size()))
        index = 1;
    if (!filters.isEmpty())
        dlg.selectNameFilter(filters[index - 1]);

    // The size, type and date columns as wide as their text, whatever
    // width a former dialog left them; the names take the rest.
    if (auto* tree = dlg.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int c = 1; c < header->count(); ++c)
            header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }

    ActiveDialog me;
    me.id = nextDialogId++;
    me.dialog = &dlg;
    me.name = dlg.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    me.types = dlg.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    me.hook = (req.flags & FileEnableHook) ? req.hook : nullptr;
    // The list shows the labels as given; the patterns stay with Qt.
    if (me.types)
        for (int i = 0; i < me.types->count() && i < int(req.filters.size()); ++i)
            me.types->setItemText(i, Q(req.filters[std::size_t(i)].label));
    SetNameText(me, Q(req.fileName));

    const WindowId id = me.id;
    const WindowProc hook = me.hook;
    if (req.flags & FileShowHelp) {
        if (auto* box = dlg.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            me.help = box->addButton(QDialogButtonBox::Help);
            QObject::connect(box, &QDialogButtonBox::helpRequested, &dlg, [id, hook] {
                if (hook)
                    hook(id, MsgCommand, 998, 0);
            });
        }
        auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), &dlg);
        QObject::connect(f1, &QShortcut::activated, &dlg, [id, hook] {
            if (hook)
                hook(id, MsgCommand, 998, 0);
        });
    }
    if (me.types && hook) {
        // Connected after the dialog's own handler, so the hook sees the
        // list after the dialog has taken the change.
        QObject::connect(me.types, &QComboBox::activated, &dlg, [id, hook](int) {
            hook(id, MsgCommand, std::uintptr_t(FileTypeControl) | (kListSelectionChanged << 16),
                 0);
        });
    }

    ActiveDialog outer = active;
    active = me;
    shown.push_back(req.title);
    if (hook)
        hook(id, MsgInitDialog, 0, 0);

    bool chosen = false;
    QString path;
    for (;;) {
        if (scripted)
            QMetaObject::invokeMethod(&dlg, RunScript, Qt::QueuedConnection);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            break;
        path = dlg.selectedFiles().front();
        QFileInfo info(path);
        if (save) {
            const std::string shownPath = QDir::toNativeSeparators(path).toStdString();
            if ((req.flags & FilePathMustExist) && !PathWritableHere(info)) {
                backend.MessageBox(req.owner, shownPath + "\nThe folder does not exist.",
                                   req.title, BoxOk | BoxIconExclamation);
                continue;
            }
            if ((req.flags & FileNoReadOnlyReturn) && info.exists() && !info.isWritable()) {
                backend.MessageBox(req.owner, shownPath + "\nThis file is read-only.", req.title,
                                   BoxOk | BoxIconExclamation);
                continue;
            }
            if ((req.flags & FileOverwritePrompt) && info.exists() &&
                backend.MessageBox(req.owner,
                                   shownPath + " already exists.\nDo you want to replace it?",
                                   req.title, BoxYesNo | BoxIconExclamation) != AnswerYes)
                continue;
        } else if ((req.flags & FileMustExist) && !info.isFile()) {
            continue;
        }
        chosen = true;
        break;
    }
    if (me.types)
        req.filterIndex = me.types->currentIndex() + 1;
    active = outer;
    if (!chosen)
        return false;
    req.fileName = path.toStdString();
    req.fileTitle = QFileInfo(path).fileName().toStdString();
    return true;
}

} // namespace

bool QtBackend::GetOpenFileName(FileDialogRequest& request) {
    return RunFileDialog(*this, request, false);
}

bool QtBackend::GetSaveFileName(FileDialogRequest& request) {
    return RunFileDialog(*this, request, true);
}

// Qt's dialog has no failure of its own to report.
unsigned QtBackend::CommDlgExtendedError() { return 0; }

std::string QtBackend::GetFileDialogItemText(WindowId dialog, int control) {
    if (dialog != active.id || !active.dialog)
        return {};
    if (control == FileNameControl && active.name)
        return active.name->text().toStdString();
    if (control == FileTypeControl && active.types)
        return active.types->currentText().toStdString();
    return {};
}

void QtBackend::SetFileDialogItemText(WindowId dialog, int control, const std::string& text) {
    if (dialog == active.id && control == FileNameControl && active.dialog)
        SetNameText(active, Q(text));
}

int QtBackend::GetFileDialogSelection(WindowId dialog, int control) {
    if (dialog != active.id || control != FileTypeControl || !active.types)
        return -1;
    return active.types->currentIndex();
}

void QtBackend::PostFileDialogCommand(WindowId dialog, int command) {
    if (dialog != active.id || !active.dialog || !active.hook)
        return;
    WindowProc hook = active.hook;
    QMetaObject::invokeMethod(
        active.dialog,
        [dialog, command, hook] {
            if (active.id == dialog)
                hook(dialog, MsgCommand, std::uintptr_t(command), 0);
        },
        Qt::QueuedConnection);
}

void ScriptFileDialog(FileDialogScript script) {
    scripted = true;
    scripts.push_back(std::move(script));
}

int UnscriptedFileDialogs() { return unscripted; }
std::size_t PendingFileDialogScripts() { return scripts.size(); }
const std::vector<std::string>& FileDialogsShown() { return shown; }

void ResetFileDialogRecord() {
    scripts.clear();
    unscripted = 0;
    shown.clear();
}

} // namespace platform::qt
