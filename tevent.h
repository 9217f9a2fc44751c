// tevent.h: the engine's event record.
//
// A plain record of four fields that an event source fills and posts. Posting
// delivers nothing in this system: consumers read the record itself. The
// record owns neither pointer; it stores and hands them out.
//
// The keyboard handler rewrites keyEvent from an interrupt while the main
// flow polls it, so Set and Post are volatile-qualified: they serve a record
// reached through a volatile reference as well as a plain one. The record
// holds no atomics, since engine objects live at byte-aligned heap addresses.
#pragma once

#include "orvane20.h"
#include "tmemmgr.h"

class TEvent {
public:
    TMEMMGR_OPERATORS

    // All four fields zero.
    TEvent();
    // As the three-argument Set.
    TEvent(dword type, dword event, unsigned char* data);
    // As the four-argument Set.
    TEvent(dword type, void* dest, dword event, unsigned char* data);
    // Owns nothing, so destruction releases nothing.
    ~TEvent() = default;

    // theDest null; writes theDest, theType, theEvent, theData in that order.
    void Set(dword type, dword event, unsigned char* data) volatile;
    // Note the argument order: dest goes to the third field, event to the second.
    void Set(dword type, void* dest, dword event, unsigned char* data) volatile;
    // Always true; changes and delivers nothing.
    bool Post() const volatile;

    dword theType;
    dword theEvent;
    void* theDest;
    unsigned char* theData;
};
