// tobject.h: the base class of the engine's objects.
//
// Every object gets an id from nexTObjectId, which counts the objects alive
// (up at construction, down at destruction), and a name of at most
// TObject_Default_Name_Length characters. The destructor is the one virtual
// operation of the whole class tree.
#pragma once

#include "orvane20.h"
#include "tmemmgr.h"
#include "tstring.h"

extern dword TObject_Default_Name_Length;  // maximum length of object names (40)

class TObject {
public:
    TMEMMGR_OPERATORS

    // Takes the next id and a name cut to TObject_Default_Name_Length; the name
    // stays null when the string object cannot be allocated.
    explicit TObject(const char* name);
    // Returns the name string and gives the id back to the live count.
    virtual ~TObject();

    // The id taken at construction and the name string (null when not made).

    dword ObjectId() const { return objectId; }
    TString* ObjectName() const { return objectName; }

    static dword nexTObjectId;  // id of the next object: the number alive

    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;

protected:
    TString* objectName;  // owned; null when no name string was obtained
    dword objectId;
    bool createdOK;  // construction status, set by the classes that use it
};
