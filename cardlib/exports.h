#pragma once

// The sixteen exports of the card-access library, with C linkage. Arguments and results are
// 32-bit integers; only the widths the functions name are used.

#define QUORLAN_EXPORT __attribute__((visibility("default")))

extern "C" {
QUORLAN_EXPORT int setupPALLIX(void);   // 0: card open; 1: failed, reason in geterrstr
QUORLAN_EXPORT int closePALLIX(void);   // 0: closed; 1: failed or never opened
QUORLAN_EXPORT int inportpci(int reg);  // 0..255, or -1 with no card open
QUORLAN_EXPORT void outportpci(int reg, int value);
QUORLAN_EXPORT int inportisa(int port);
QUORLAN_EXPORT void outportisa(int port, int value);
QUORLAN_EXPORT void geterrstr(char* buffer); // copies 255 bytes of the error text
QUORLAN_EXPORT int dopts(int a, int b, int c, int d);
QUORLAN_EXPORT int waitclk(void);
QUORLAN_EXPORT void osc(void);
QUORLAN_EXPORT void setupchips(int a, int b, int c, int d, int e, int f);
QUORLAN_EXPORT int initcard(int a1, int a2, int a3, int a4, int a5);
QUORLAN_EXPORT void delay(int ticks); // milliseconds
QUORLAN_EXPORT int enableirq(void);
QUORLAN_EXPORT void disableirq(void);
QUORLAN_EXPORT void generateirq(void);
}
