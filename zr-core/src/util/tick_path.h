// Marks the functions every probe tick runs through, from the loop's timer
// to the engine's verdict and the status it publishes.
//
// The service sleeps between ticks, so each tick begins with its code out
// of the caches and the TLB, and on a virtual machine a miss costs more
// than the work. Marked hot, GCC places these functions side by side, so a
// tick runs through a few pages of code instead of code spread over the
// whole program. What they call is not moved with them unless it is inlined:
// a new step of the tick is marked too. The Release link also places the
// templates and helpers the tick calls beside them
// (zr-daemon/src/daemon_main/tick-order.txt). tests/lab/measure-echo with
// BEFORE= shows what it saves.
#pragma once

#define ZR_TICK_PATH [[gnu::hot]]
