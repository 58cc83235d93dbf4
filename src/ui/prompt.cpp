#include "ui/prompt.h"

#include <QFileDialog>
#include <QMessageBox>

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

// Records the prompt and takes the next queued answer (or none).
Prompt::Answer takeAnswer(Prompt::Kind kind, QWidget* parent, const QString& title,
                          const QString& text, Prompt::Button def, const QString& name = {},
                          const QString& filter = {}) {
    auto& s = state();
    s.shown.push_back({kind, title, text, QPointer<QWidget>(parent), parent, def, name, filter});
    Prompt::Answer a;
    if (!s.queue.empty()) {
        a = std::move(s.queue.front());
        s.queue.pop_front();
    }
    if (a.during) a.during();
    if (a.button == Prompt::Button::None) a.button = def;
    return a;
}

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
                   const QString& text, QMessageBox::StandardButtons buttons,
                   Prompt::Button def) {
    if (state().on) return takeAnswer(kind, parent, title, text, def).button;
    QMessageBox::Icon icon = QMessageBox::Question;
    if (kind == Prompt::Kind::Information) icon = QMessageBox::Information;
    if (kind == Prompt::Kind::Warning) icon = QMessageBox::Warning;
    if (kind == Prompt::Kind::Error) icon = QMessageBox::Critical;
    QMessageBox mb(icon, title, text, buttons, parent);
    mb.setDefaultButton(toStd(def));
    // Closing a question box by the window manager counts as its negative answer.
    if (buttons & QMessageBox::Cancel)
        mb.setEscapeButton(QMessageBox::Cancel);
    else if (buttons & QMessageBox::No)
        mb.setEscapeButton(QMessageBox::No);
    return fromStd(mb.exec());
}

}  // namespace

void Prompt::information(QWidget* parent, const QString& title, const QString& text) {
    box(Kind::Information, parent, title, text, QMessageBox::Ok, Button::Ok);
}

void Prompt::warning(QWidget* parent, const QString& title, const QString& text) {
    box(Kind::Warning, parent, title, text, QMessageBox::Ok, Button::Ok);
}

void Prompt::error(QWidget* parent, const QString& title, const QString& text) {
    box(Kind::Error, parent, title, text, QMessageBox::Ok, Button::Ok);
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
    const QString start = proposedName.isEmpty() ? dir : QDir(dir).filePath(proposedName);
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QStringList Prompt::openFiles(QWidget* parent, const QString& title, const QString& dir,
                              const QString& filter, const QString& proposedName) {
    if (state().on)
        return takeAnswer(Kind::OpenFiles, parent, title, dir, Button::None, proposedName,
                          filter)
            .paths;
    const QString start = proposedName.isEmpty() ? dir : QDir(dir).filePath(proposedName);
    return QFileDialog::getOpenFileNames(parent, title, start, filter);
}

QString Prompt::saveFile(QWidget* parent, const QString& title, const QString& dir,
                         const QString& proposedName, const QString& filter) {
    if (state().on) {
        auto a = takeAnswer(Kind::SaveFile, parent, title, dir, Button::None, proposedName,
                            filter);
        return a.paths.isEmpty() ? QString() : a.paths.front();
    }
    QString start = dir;
    if (!proposedName.isEmpty()) start = QDir(dir).filePath(proposedName);
    // QFileDialog asks before overwriting by default.
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

QString Prompt::folder(QWidget* parent, const QString& title, const QString& dir,
                       bool mustExist) {
    if (state().on) {
        auto a = takeAnswer(Kind::Folder, parent, title, dir, Button::None);
        return a.paths.isEmpty() ? QString() : a.paths.front();
    }
    if (mustExist) return QFileDialog::getExistingDirectory(parent, title, dir);
    QFileDialog fd(parent, title, dir);
    fd.setFileMode(QFileDialog::AnyFile);
    fd.setOption(QFileDialog::ShowDirsOnly, true);
    fd.setAcceptMode(QFileDialog::AcceptSave);
    fd.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty()) return {};
    return fd.selectedFiles().front();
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
