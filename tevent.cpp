// tevent.cpp: the event record. Nothing here allocates, blocks or prints, so
// every operation is safe inside an interrupt handler.
#include "tevent.h"

TEvent::TEvent() : theType(0), theEvent(0), theDest(nullptr), theData(nullptr) {}

TEvent::TEvent(dword type, dword event, unsigned char* data)
    : theType(type), theEvent(event), theDest(nullptr), theData(data)
{}

TEvent::TEvent(dword type, void* dest, dword event, unsigned char* data)
    : theType(type), theEvent(event), theDest(dest), theData(data)
{}

void TEvent::Set(dword type, dword event, unsigned char* data) volatile
{
    theDest = nullptr;
    theType = type;
    theEvent = event;
    theData = data;
}

void TEvent::Set(dword type, void* dest, dword event, unsigned char* data) volatile
{
    theType = type;
    theDest = dest;
    theEvent = event;
    theData = data;
}

bool TEvent::Post() const volatile { return true; }
