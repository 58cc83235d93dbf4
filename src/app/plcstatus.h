#pragma once
// What the status field shows besides the run state (device/runstate.h):
// not connected, server error, not answering.

#include <QString>
#include <QTime>

#include "device/runstate.h"

namespace gantrel {

inline constexpr const char* kNotConnectedText = "NOT CONNECTED";
inline constexpr const char* kNotConnectedColour = "lightblue";
inline constexpr const char* kServerErrorText = "SERVER ERROR";
// Never the running green: the state last shown may have changed since.
inline constexpr const char* kServerErrorColour = "orange";
inline constexpr const char* kNotAnsweringColour = "yellow";

// "NOT ANSWERING SINCE 16:20:31": the status call has not come back.
QString notAnsweringText(const QTime& since);

}  // namespace gantrel
