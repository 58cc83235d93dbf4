#include "ui/prompt.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>
#include <optional>

#include "ui/plaintext.h"

namespace gantrel {

namespace {

struct TestState {
    bool on = false;
    std::deque<Prompt::Answer> queue;
    std::vector<Prompt::Shown> shown;
};

TestState& state() {
    static TestState s;
    return s;
}

// What a box answers when its window went away while it was open: the
// answer that changes nothing.
Prompt::Button negative(Prompt::Kind kind) {
    switch (kind) {
    case Prompt::Kind::YesNo: return Prompt::Button::No;
    case Prompt::Kind::YesNoCancel:
    case Prompt::Kind::OkCancel: return Prompt::Button::Cancel;
    default: return Prompt::Button::Ok;
    }
}

// The window a prompt belongs to; tells whether it was destroyed meanwhile.
class Owner {
public:
    explicit Owner(QWidget* parent) : parent_(parent), had_(parent != nullptr) {}
    bool gone() const { return had_ && parent_.isNull(); }

private:
    QPointer<QWidget> parent_;
    bool had_;
};

// Records the prompt and takes the next queued answer (or none).
Prompt::Answer takeAnswer(Prompt::Kind kind, QWidget* parent, const QString& title,
                          const QString& text, Prompt::Button def, const QString& name = {},
                          const QString& filter = {}, const QString& detail = {}) {
    auto& s = state();
    const Owner owner(parent);
    s.shown.push_back(
        {kind, title, text, QPointer<QWidget>(parent), parent, def, name, filter, detail});
    Prompt::Answer a;
    if (!s.queue.empty()) {
        a = std::move(s.queue.front());
        s.queue.pop_front();
    }
    if (a.during) a.during();
    if (owner.gone()) {
        a.button = negative(kind);
        a.paths.clear();
    }
    if (a.button == Prompt::Button::None) a.button = def;
    return a;
}

// A dialog on the heap, parented to the asking window. The window may be
// destroyed while the dialog waits (a lost connection closes everything
// from a timer that fires inside the dialog's own event loop); the dialog
// then dies with it, and exec() reports that instead of a result.
template <class D>
class HeapDialog {
public:
    template <class... Args>
    explicit HeapDialog(QWidget* parent, Args&&... args)
        : owner_(parent), dialog_(new D(std::forward<Args>(args)...)) {}
    ~HeapDialog() { delete dialog_.data(); }
    HeapDialog(const HeapDialog&) = delete;
    HeapDialog& operator=(const HeapDialog&) = delete;

    D* operator->() const { return dialog_.data(); }
    D* get() const { return dialog_.data(); }

    // The dialog's result, or nothing when it or its window went away.
    std::optional<int> exec() {
        const int result = dialog_->exec();
        if (dialog_.isNull() || owner_.gone()) return std::nullopt;
        return result;
    }

private:
    Owner owner_;
    QPointer<D> dialog_;
};

QMessageBox::StandardButton toStd(Prompt::Button b) {
    switch (b) {
    case Prompt::Button::Ok: return QMessageBox::Ok;
    case Prompt::Button::Cancel: return QMessageBox::Cancel;
    case Prompt::Button::Yes: return QMessageBox::Yes;
    case Prompt::Button::No: return QMessageBox::No;
    case Prompt::Button::None: break;
    }
    return QMessageBox::NoButton;
}

Prompt::Button fromStd(int b) {
    switch (b) {
    case QMessageBox::Ok: return Prompt::Button::Ok;
    case QMessageBox::Yes: return Prompt::Button::Yes;
    case QMessageBox::No: return Prompt::Button::No;
    default: return Prompt::Button::Cancel;
    }
}

Prompt::Button box(Prompt::Kind kind, QWidget* parent, const QString& title,
                   const QString& wholeText, QMessageBox::StandardButtons buttons,
                   Prompt::Button def, const QString& wholeDetail = {}) {
    const QString text = boundedText(wholeText, kBoxTextMax);
    const QString detail = boundedText(wholeDetail, kBoxTextMax);
    if (state().on) return takeAnswer(kind, parent, title, text, def, {}, {}, detail).button;
    QMessageBox::Icon icon = QMessageBox::Question;
    if (kind == Prompt::Kind::Information) icon = QMessageBox::Information;
    if (kind == Prompt::Kind::Warning) icon = QMessageBox::Warning;
    if (kind == Prompt::Kind::Error) icon = QMessageBox::Critical;
    HeapDialog<QMessageBox> mb(parent, icon, plainWindowTitle(title), QString(), buttons,
                               parent);
    // Texts often carry a name or a reply of the device: never rich text,
    // so a link or an image reference is shown, not followed or loaded.
    mb->setTextFormat(Qt::PlainText);
    mb->setText(text);
    if (auto* label = mb->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setOpenExternalLinks(false);
    if (!detail.isEmpty()) {
        mb->setInformativeText(detail);
        if (auto* label = mb->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
            label->setOpenExternalLinks(false);
        }
    }
    // A short text makes a box narrower than its title, which the window
    // manager then cuts ("Settings saved" under "Information"): the box is
    // made wide enough for the title and the frame's buttons beside it.
    if (auto* grid = qobject_cast<QGridLayout*>(mb->layout())) {
        const QFontMetrics fm(mb->font());
        const int width = fm.horizontalAdvance(plainWindowTitle(title)) + 12 * fm.averageCharWidth();
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    mb->setDefaultButton(toStd(def));
    // Closing a question box by the window manager counts as its negative answer.
    if (buttons & QMessageBox::Cancel)
        mb->setEscapeButton(QMessageBox::Cancel);
    else if (buttons & QMessageBox::No)
        mb->setEscapeButton(QMessageBox::No);
    const std::optional<int> result = mb.exec();
    return result ? fromStd(*result) : negative(kind);
}

QString startPath(const QString& dir, const QString& proposedName) {
    return proposedName.isEmpty() ? dir : QDir(dir).filePath(proposedName);
}

// Runs a file chooser; empty when cancelled or when its window went away.
QStringList runChooser(HeapDialog<QFileDialog>& fd) {
    const std::optional<int> result = fd.exec();
    if (!result || *result != QDialog::Accepted) return {};
    return fd->selectedFiles();
}

// A folder chooser that takes an existing folder as well as a typed path
// that does not exist yet. Qt's folder mode refuses the latter and its file
// mode opens the former instead of taking it.
class FolderChooser : public QFileDialog {
public:
    FolderChooser(QWidget* parent, const QString& title, const QString& dir)
        : QFileDialog(parent, plainWindowTitle(title), dir) {
        // The accept step below lives in Qt's own dialog; a platform dialog
        // would bypass it.
        setOption(QFileDialog::DontUseNativeDialog, true);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, true);
    }

    QString chosen() const { return chosen_; }

    void accept() override {
        const QString fresh = typedNewPath();
        if (!fresh.isEmpty()) {
            chosen_ = fresh;
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            chosen_ = selectedFiles().front();
    }

protected:
    void showEvent(QShowEvent* event) override {
        if (!edit_) {
            edit_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
                accept_ = buttons->button(QDialogButtonBox::Open);
            // Qt disables the accept button for a path that does not exist.
            if (accept_) accept_->installEventFilter(this);
        }
        QFileDialog::showEvent(event);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == accept_ && event->type() == QEvent::EnabledChange &&
            !accept_->isEnabled() && !typedNewPath().isEmpty())
            accept_->setEnabled(true);
        return QFileDialog::eventFilter(watched, event);
    }

private:
    // The typed path, made absolute against the folder shown, if nothing
    // exists there yet; otherwise empty.
    QString typedNewPath() const {
        if (!edit_) return {};
        const QString typed = edit_->text().trimmed();
        if (typed.isEmpty() || typed == QLatin1String("..")) return {};
        const QString path = QDir::cleanPath(directory().absoluteFilePath(typed));
        if (QFileInfo::exists(path)) return {};
        return path;
    }

    QPointer<QLineEdit> edit_;
    QPointer<QPushButton> accept_;
    QString chosen_;
};

}  // namespace

void Prompt::information(QWidget* parent, const QString& title, const QString& text,
                         const QString& detail) {
    box(Kind::Information, parent, title, text, QMessageBox::Ok, Button::Ok, detail);
}

void Prompt::warning(QWidget* parent, const QString& title, const QString& text,
                     const QString& detail) {
    box(Kind::Warning, parent, title, text, QMessageBox::Ok, Button::Ok, detail);
}

void Prompt::error(QWidget* parent, const QString& title, const QString& text,
                   const QString& detail) {
    box(Kind::Error, parent, title, text, QMessageBox::Ok, Button::Ok, detail);
}

bool Prompt::askYesNo(QWidget* parent, const QString& title, const QString& text,
                      Button defaultButton) {
    return box(Kind::YesNo, parent, title, text, QMessageBox::Yes | QMessageBox::No,
               defaultButton) == Button::Yes;
}

Prompt::Button Prompt::askYesNoCancel(QWidget* parent, const QString& title,
                                      const QString& text, Button defaultButton) {
    return box(Kind::YesNoCancel, parent, title, text,
               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, defaultButton);
}

bool Prompt::askOkCancel(QWidget* parent, const QString& title, const QString& text,
                         Button defaultButton) {
    return box(Kind::OkCancel, parent, title, text, QMessageBox::Ok | QMessageBox::Cancel,
               defaultButton) == Button::Ok;
}

QString Prompt::openFile(QWidget* parent, const QString& title, const QString& dir,
                         const QString& filter, const QString& proposedName) {
    if (state().on) {
        auto a = takeAnswer(Kind::OpenFile, parent, title, dir, Button::None, proposedName,
                            filter);
        return a.paths.isEmpty() ? QString() : a.paths.front();
    }
    HeapDialog<QFileDialog> fd(parent, parent, plainWindowTitle(title),
                               startPath(dir, proposedName), filter);
    fd->setFileMode(QFileDialog::ExistingFile);
    return runChooser(fd).value(0);
}

QStringList Prompt::openFiles(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter, const QString& proposedName) {
    if (state().on)
        return takeAnswer(Kind::OpenFiles, parent, title, dir, Button::None, proposedName,
                          filter)
            .paths;
    HeapDialog<QFileDialog> fd(parent, parent, plainWindowTitle(title),
                               startPath(dir, proposedName), filter);
    fd->setFileMode(QFileDialog::ExistingFiles);
    return runChooser(fd);
}

QString Prompt::saveFile(QWidget* parent, const QString& title, const QString& dir,
                         const QString& proposedName, const QString& filter) {
    if (state().on) {
        auto a = takeAnswer(Kind::SaveFile, parent, title, dir, Button::None, proposedName,
                            filter);
        return a.paths.isEmpty() ? QString() : a.paths.front();
    }
    HeapDialog<QFileDialog> fd(parent, parent, plainWindowTitle(title),
                               startPath(dir, proposedName), filter);
    fd->setFileMode(QFileDialog::AnyFile);
    // Qt's dialog asks before overwriting unless told otherwise.
    fd->setAcceptMode(QFileDialog::AcceptSave);
    return runChooser(fd).value(0);
}

QString Prompt::folder(QWidget* parent, const QString& title, const QString& dir,
                       bool mustExist) {
    if (state().on) {
        auto a = takeAnswer(Kind::Folder, parent, title, dir, Button::None);
        return a.paths.isEmpty() ? QString() : a.paths.front();
    }
    if (mustExist) {
        HeapDialog<QFileDialog> fd(parent, parent, plainWindowTitle(title), dir);
        fd->setFileMode(QFileDialog::Directory);
        fd->setOption(QFileDialog::ShowDirsOnly, true);
        return runChooser(fd).value(0);
    }
    HeapDialog<FolderChooser> fd(parent, parent, title, dir);
    const std::optional<int> result = fd.exec();
    if (!result || *result != QDialog::Accepted) return {};
    return fd->chosen();
}

void Prompt::setTestMode(bool on) { state().on = on; }
bool Prompt::testMode() { return state().on; }
void Prompt::queueAnswer(Answer answer) { state().queue.push_back(std::move(answer)); }
const std::vector<Prompt::Shown>& Prompt::shown() { return state().shown; }
void Prompt::clearShown() {
    state().shown.clear();
    state().queue.clear();
}
std::size_t Prompt::pendingAnswers() { return state().queue.size(); }

}  // namespace gantrel
