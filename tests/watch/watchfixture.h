/*
 * Drives a VarkoCheckClient watch panel against an in-process FakeService that is scripted with a
 * device list, pickled input and output tables, and a 64-byte process image. SetUp fills the
 * tables and scripts the fake. A test then calls build to create the panel in a plain column
 * widget, and can use startWriting, open, control and spin to reach its widgets. Every write,
 * single or batched, passes through setvalue, which records it and patches the image so later
 * ps_values reads see it. The readFails, batchFails, refuse and duringRead members let a test
 * inject failures between calls.
 */
#pragma once
// A watch panel on the in-process fake service, inside a stand-in for the
// main window's column. The fake keeps a process image that ps_setvalue
// writes into, as the device does.

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

#include "storage/pickle.h"
#include "support/fakeservice.h"
#include "support/widgets.h"
#include "ui/prompt.h"
#include "watch/bigspinbox.h"
#include "watch/devicewindow.h"
#include "watch/varkocheckclient.h"

namespace gantrel::test {

// Builds one IO entry as name, length, address, a true flag and bit, appending order and sign only
// when given, so a sign passed without an order lands in the sixth slot.
inline PyValue io(const char* name, int length, int address, int bit, const char* order = nullptr,
                  std::optional<PyValue> sign = std::nullopt) {
    PyList e{PyValue::str(name), PyValue::integer(length), PyValue::integer(address),
             PyValue::boolean(true), PyValue::integer(bit)};
    if (order) e.push_back(PyValue::str(order));
    if (sign) e.push_back(*sign);
    return PyValue::list(std::move(e));
}

// Maps each device position to its entry list in a dict and pickles it into a bytes Value, the
// form that ps_inps and ps_outs return here.
inline Value table(std::vector<std::pair<int, PyList>> devices) {
    PyDict d;
    for (auto& [pos, entries] : devices)
        d.emplace_back(PyValue::integer(pos), PyValue::list(std::move(entries)));
    return Value::bytes(pickleDumps(PyValue::dict(std::move(d))));
}

class WatchFixture : public ::testing::Test {
protected:
    // Device 1: bit inputs and outputs; device 2: whole values of every kind;
    // device 5: inputs only.
    void SetUp() override {
        Prompt::clearShown();
        image.assign(64, '\0');
        devices = Value(ValueList{Value(ValueList{1, "DIO"}), Value(ValueList{2, "AIO"}),
                                  Value(ValueList{5, "DI"})});
        inputs = table({{1, {io("I1", 1, 0, 0), io("I2", 1, 0, 1)}},
                        {2, {io("Temp", 2, 14, -1, "big", PyValue::boolean(true))}},
                        {5, {io("DI1", 1, 30, 0, "little")}}});
        outputs = table({{1, {io("O1", 1, 4, 0), io("O2", 1, 4, 1)}},
                         {2,
                          {io("AO1", 1, 20, -1), io("AO2", 2, 22, -1, "big", PyValue::boolean(true)),
                           io("Set", 4, 24, -1), io("Wide", 23, 40, -1), io("Empty", 0, 20, -1),
                           io("Odd", 1, 21, -1, "little", PyValue::integer(1))}},
                         {5, {}}});
        // The handlers capture this and read the members when called, so a test may still replace
        // devices, inputs, outputs or image before build.
        script();
    }

    void TearDown() override {
        // The panel is released before main, which owns the column the panel was built on.
        panel.reset();
        main.reset();
        Prompt::clearShown();
    }

    void script() {
        fake->reply("psstart", true);
        fake->handle("ps_devices", [this](const ValueList&) { return devices; });
        fake->handle("ps_inps", [this](const ValueList&) { return inputs; });
        fake->handle("ps_outs", [this](const ValueList&) { return outputs; });
        fake->handle("ps_values", [this](const ValueList&) -> Value {
            // A timeout here fails every read while the flag is set; duringRead runs just before
            // the image is returned, so a hook can change state in the middle of a read.
            if (readFails) throw TransportError(TransportError::Kind::Timeout, "fake: lost");
            if (duringRead) duringRead();
            return Value::bytes(image);
        });
        fake->handle("ps_setvalue", [this](const ValueList& p) { return setvalue(p); });
        fake->handle("system.multicall", [this](const ValueList& p) -> Value {
            if (batchFails) throw TransportError(TransportError::Kind::Timeout, "fake: lost");
            ValueList out;
            // Each batched call's params go through setvalue and its record is wrapped in a
            // one-item list; batchFails aborts the whole batch before any write.
            for (const Value& call : p.at(0).asList())
                out.emplace_back(ValueList{setvalue(call.member("params")->asList())});
            return Value(std::move(out));
        });
    }

    // Writes the image the way the device would, or refuses by name.
    Value setvalue(const ValueList& p) {
        // Params are position, name and value; a refused name returns a false record and is
        // neither recorded nor written.
        const std::string name = p.at(1).asString();
        if (refuse == name) return Value(ValueList{p[0], p[1], false, "refused by the device"});
        written.push_back(name + "=" + p.at(2).describe());
        // Only AO1 and Set touch the image, low byte first: for example Set=0x01020304 puts 04,
        // 03, 02, 01 at bytes 24 to 27, and any other name is only recorded.
        const auto offsets = std::map<std::string, std::pair<int, int>>{
            {"AO1", {20, 1}}, {"Set", {24, 4}}};
        if (auto it = offsets.find(name); it != offsets.end()) {
            long long v = p[2].asInt();
            for (int i = 0; i < it->second.second; ++i)
                image[it->second.first + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        }
        return Value(ValueList{p[0], p[1], true, ""});
    }

    void build(int level = 3) {
        // The old panel must go before main is reassigned, because reassigning main deletes the
        // old column.
        panel.reset();
        main = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(main.get());
        column = new QWidget(main.get());
        layout->addWidget(column);
        panel = std::make_unique<VarkoCheckClient>(column, fake, level);
        // Clears the calls made during construction so tests see only their own.
        fake->clearCalls();
    }

    // Auto mode with immediate writing, the warning confirmed.
    void startWriting() {
        check("ckb_auto")->click();
        // Queued before the click so the warning that writing raises is answered with Ok; the
        // assertion stops the test if writing did not turn on.
        Prompt::queueButton(Prompt::Button::Ok);
        check("ckb_write")->click();
        ASSERT_TRUE(panel->dowrite());
    }

    template <class W>
    W* named(const char* name) { return namedChild<W>(panel.get(), name); }
    QPushButton* button(const char* name) { return named<QPushButton>(name); }
    QCheckBox* check(const char* name) { return named<QCheckBox>(name); }

    DeviceWindow* open(std::size_t index) {
        panel->showwin(index);
        return panel->deviceWindow(index);
    }
    // The control of the IO with this accessible name, in an opened window.
    template <class W>
    W* control(std::size_t device, const char* ioName) {
        DeviceWindow* w = panel->deviceWindow(device);
        // Opens the window on first use, then matches controls by accessible name; it records a
        // failure and returns null when none matches.
        if (!w->built()) open(device);
        for (W* c : w->findChildren<W*>())
            if (c->accessibleName() == QString::fromLatin1(ioName)) return c;
        ADD_FAILURE() << "no control for " << ioName;
        return nullptr;
    }
    // Looks only in the window of device index 1.
    BigSpinBox* spin(const char* ioName) { return control<BigSpinBox>(1, ioName); }

    static void leave(QWidget* w, Qt::FocusReason reason = Qt::TabFocusReason) {
        // Sent straight to the widget, so focus does not really move elsewhere.
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(w, &out);
    }
    static void type(BigSpinBox* s, const QString& text) {
        // Selecting all and erasing first makes the typed text replace the old value instead of
        // appending to it.
        s->findChild<QLineEdit*>()->selectAll();
        QTest::keyClick(s, Qt::Key_Backspace);
        QTest::keyClicks(s, text);
    }

    std::vector<Prompt::Shown> boxes() const { return Prompt::shown(); }

    std::shared_ptr<FakeService> fake = std::make_shared<FakeService>();
    std::string image;
    Value devices, inputs, outputs;
    bool readFails = false;
    bool batchFails = false;
    std::function<void()> duringRead;
    std::string refuse;
    std::vector<std::string> written;
    std::unique_ptr<QWidget> main;
    QWidget* column = nullptr;
    std::unique_ptr<VarkoCheckClient> panel;
};

}  // namespace gantrel::test
