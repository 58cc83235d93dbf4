#pragma once
// One process-wide socket time-out for every remote call of every client:
// 2 s while not connected and while probing, 6 s once connected. It bounds
// connecting and each silence on the socket, never the whole transfer.

namespace gantrel {

inline constexpr int kTimeoutProbeSeconds = 2;
inline constexpr int kTimeoutConnectedSeconds = 6;

void setSocketTimeout(int seconds);
int socketTimeout();

}  // namespace gantrel
