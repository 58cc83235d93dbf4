#pragma once
// What the status field shows besides the run state (device/runstate.h):
// not connected, server error, not answering.

#include <QColor>
#include <QString>
#include <QTime>

#include "device/runstate.h"

#include "ui/colours.h"

namespace gantrel {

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
