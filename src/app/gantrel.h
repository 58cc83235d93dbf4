#pragma once
// The main window (being built; placeholder shell with the program's title).

#include <QMainWindow>

namespace gantrel {

class Gantrel : public QMainWindow {
    Q_OBJECT
public:
    explicit Gantrel(QWidget* parent = nullptr);
};

}  // namespace gantrel
