#pragma once
// One process-wide socket time-out for every remote call of every client:
// 2 s while not connected and while probing, 6 s once connected. It bounds
// connecting, each silence on the socket and each stretch below the floor
// speed, never the whole transfer.

namespace gantrel {

inline constexpr int kTimeoutProbeSeconds = 2;
inline constexpr int kTimeoutConnectedSeconds = 6;
// A call whose bytes move slower than this for the whole time-out ends as a
// time-out too, however steadily they trickle. Far below any link a
// controller is reached over, far above a device that holds a call open.
inline constexpr long kFloorBytesPerSecond = 1024;

void setSocketTimeout(int seconds);
int socketTimeout();

}  // namespace gantrel
