// startorder.h: the order in which a program's module-level objects are
// built before main, and why. Each object below is defined with
// __attribute__((init_priority(STARTORDER_...))) of its place; the lower
// place is built first, and at the end (after main returns, or at exit)
// they are destroyed in the reverse order. Objects without a place are
// built after all of these and destroyed before them, so what a
// constructor or destructor here uses needs a place too, unless it needs
// no construction (a constant, a zero-initialised variable). The
// machine's and the engine's objects are in every program of the engine,
// the host's where the host is linked, tstevent's only in tstevent.
//
// tstevent's start, in order: command line, power-up, settings, keyEvent,
// MemMgr (the arena), tmpEvent, power-on; then main prints the banner on
// the running machine.
#pragma once

// tstevent's command line (diagnostics/event/commandline.cpp): --help, -h
// and --version are answered, any other argument refused, before anything
// else has run. No setting is read and no memory taken, so that a bad
// setting cannot stop the answer; no closed standard descriptor is opened
// on /dev/null yet, so that an answer a closed standard output cannot take
// ends with status 3 and says why instead of going to /dev/null.
constexpr int STARTORDER_COMMAND_LINE = 101;

// The machine's power-up (pc/cpu.cpp): a closed standard descriptor is
// opened on /dev/null before any file is, since a file opened first (the
// settings' key script or key record) would take its number and receive
// the console's bytes; the devices are reset and DOS names rooted in the
// start directory before the engine runs.
constexpr int STARTORDER_POWER_UP = 102;

// The host's settings (host/power.cpp): read, the key script and the key
// record opened, and a refused one ends the start with status 2 before any
// memory is taken or anything printed. Destroyed after every object built
// later, it tells last what the files, the record and the console lost.
constexpr int STARTORDER_SETTINGS = 103;

// The keyboard module's keyEvent (tkeybrd.cpp), first of the engine's
// objects: the engine builds keyEvent, MemMgr and the program's records in
// that order and destroys them in the reverse. keyEvent allocates nothing,
// so it may come before the memory manager.
constexpr int STARTORDER_KEY_EVENT = 110;

// The memory manager MemMgr (tmemmgr.cpp): its constructor takes the arena
// (the machine's memory is set up at that first DOS_malloc, from
// ORVANE_MEMORY_KB) before anything allocates, and too little memory ends
// the program there, with its message and status 1.
constexpr int STARTORDER_MEMORY_MANAGER = 120;

// The program's own records, after the memory manager (tstevent's tmpEvent).
constexpr int STARTORDER_PROGRAM_RECORDS = 130;

// tstevent's power switch (diagnostics/event/tstevent.cpp): the machine in
// real time, its clock, keys and display. Last, so that a start refused
// at any earlier place never touches the terminal; first to go at the end,
// so that the terminal is given back before the engine's objects are
// destroyed and before the settings' object tells what was lost.
constexpr int STARTORDER_POWER_ON = 140;
