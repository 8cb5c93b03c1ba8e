#pragma once

namespace quorlan {

struct Station;

// Control register outputs (controlImage bits).
inline constexpr int kOutEnableMomentary = 0x01; // servo power: enable pulse
inline constexpr int kOutEnableConstant = 0x02;  // servo power: held enable
inline constexpr int kOutBrakeRelease = 0x04;
inline constexpr int kOutSpindle = 0x08;
inline constexpr int kOutCoolant = 0x20;
inline constexpr int kOutLockSolenoid = 0x40; // safety-shield lock

// Control register inputs.
inline constexpr int kInPowerDisabled = 0x01; // controller not enabled
inline constexpr int kInDoorClosed = 0x02;    // read as "shield open" by the spindle start
inline constexpr int kInDoorUnlocked = 0x04;

// Writes controlImage to the control register.
void writeControlImage(Station& st);
// True when switching an output off reaches the card: outside demo mode, and in demo mode while
// the card is open (demo mode can come on with outputs on, after a chip that would not reset).
bool switchOffReachesCard(const Station& st);
// Every output off; waits 0.2 s. Nothing in demo mode unless the card is open.
void allOutputsOff(Station& st);
// Brake on; waits 0.1 s. Nothing in demo mode unless the card is open.
void engageBrake(Station& st);
// Brake off; waits 0.05 s. Nothing in demo mode.
void releaseBrake(Station& st);
// Servo power: held enable with a 0.07 s enable pulse; waits 0.1 s. Nothing in demo mode.
void enableServoPower(Station& st);
// Spindle and shield lock on; 0.8 s for the relays when the spindle was off.
void spindleOn(Station& st);
// Spindle off, the shield lock 0.1 s later; waits 0.1 s.
void spindleOff(Station& st);
// The coolant as the program orders it (M07, M08, M09): remembered and switched. No wait.
void orderCoolant(Station& st, bool on);
// The coolant output alone, the program's order kept (a pause, Resume). No wait.
void switchCoolant(Station& st, bool on);

// True while the control inputs show `bit` (one read of the control register).
bool controlInputSet(Station& st, int bit);
// True while the axis is away from its home switch (the switch is normally closed). One read.
bool homeSwitchClosed(Station& st, int axis);
// True only when 1000 reads in a row find the axis's home switch open.
bool homeSwitchOpenConfirmed(Station& st, int axis);

} // namespace quorlan
