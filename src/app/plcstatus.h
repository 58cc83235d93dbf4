#pragma once
// What the status field shows for an exit code of the PLC program. The texts
// are the device's own words and are shown untranslated.

#include <QColor>
#include <QString>
#include <QTime>
#include <cstdint>

#include "ui/colours.h"

namespace gantrel {

struct PlcStatus {
    QString text;
    QString colour;  // a colour name: "green" while running, else "red"
};

PlcStatus plcStatus(std::int64_t exitcode);

inline constexpr const char* kNotConnectedText = "NOT CONNECTED";
inline constexpr const char* kNotConnectedColour = "lightblue";
inline constexpr const char* kServerErrorText = "SERVER ERROR";
// Never the running green: the state last shown may have changed since.
inline constexpr const char* kServerErrorColour = "orange";
inline constexpr const char* kNotAnsweringColour = "yellow";

// Black or white, whichever stands out more from `background`: black on
// the running green reaches only about 4:1, white there over 5:1.
QColor readableTextOn(const QColor& background);

// "NOT ANSWERING SINCE 16:20:31": the status call has not come back.
QString notAnsweringText(const QTime& since);

}  // namespace gantrel
