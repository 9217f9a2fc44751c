// tobject.cpp: object ids and names.
#include "tobject.h"

dword TObject_Default_Name_Length = 40;
dword TObject::nexTObjectId = 0;

// createdOK starts false so that it never holds an indeterminate value.
TObject::TObject(const char* name) : objectName(nullptr), objectId(nexTObjectId), createdOK(false)
{
    nexTObjectId = nexTObjectId + 1;
    objectName = new TString(name, TObject_Default_Name_Length);
}

TObject::~TObject()
{
    delete objectName;
    nexTObjectId = nexTObjectId - 1;
}
