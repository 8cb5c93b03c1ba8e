#pragma once

// The motion chips' byte protocol as the card carries it: command bytes, status bits and the
// trajectory control words. One source for the station's servo layer and the simulated chip.

namespace quorlan {

// Command bytes.
inline constexpr int kCmdReset = 0x00;               // RESET
inline constexpr int kCmdStart = 0x01;               // STT: the loaded trajectory takes effect
inline constexpr int kCmdDefineHome = 0x02;          // DFH
inline constexpr int kCmdSetIndex = 0x03;            // SIP: latch the position at the next index pulse
inline constexpr int kCmdUpdateFilter = 0x04;        // UDF
inline constexpr int kCmdPort8 = 0x05;               // PORT8
inline constexpr int kCmdPort12 = 0x06;              // PORT12
inline constexpr int kCmdReadDesiredVelocity = 0x07; // RDDV
inline constexpr int kCmdReadDesiredPosition = 0x08; // RDDP
inline constexpr int kCmdReadIndexPosition = 0x09;   // RDIP
inline constexpr int kCmdReadRealPosition = 0x0A;    // RDRP
inline constexpr int kCmdReadRealVelocity = 0x0B;    // RDRV
inline constexpr int kCmdReadSignals = 0x0C;         // RDSIGS
inline constexpr int kCmdReadIntegrationSum = 0x0D;  // RDSUM
inline constexpr int kCmdStopError = 0x1A;           // LPES
inline constexpr int kCmdErrorInterrupt = 0x1B;      // LPEI
inline constexpr int kCmdMaskInterrupts = 0x1C;      // MSKI
inline constexpr int kCmdResetFlags = 0x1D;          // RSTI
inline constexpr int kCmdLoadFilter = 0x1E;          // LFIL
inline constexpr int kCmdLoadTrajectory = 0x1F;      // LTRJ
inline constexpr int kCmdBreakpointAbsolute = 0x20;  // SBPA
inline constexpr int kCmdBreakpointRelative = 0x21;  // SBPR

// Status byte bits.
inline constexpr int kStatusBusy = 0x01;
inline constexpr int kStatusCommandError = 0x02;
inline constexpr int kStatusTrajectoryComplete = 0x04;
inline constexpr int kStatusIndexPulse = 0x08;
inline constexpr int kStatusWraparound = 0x10;
inline constexpr int kStatusPositionError = 0x20;
inline constexpr int kStatusBreakpoint = 0x40;
inline constexpr int kStatusMotorOff = 0x80;
// Motor off, excessive position error, wraparound, command error.
inline constexpr int kStatusFaultMask =
    kStatusMotorOff | kStatusPositionError | kStatusWraparound | kStatusCommandError;

} // namespace quorlan
