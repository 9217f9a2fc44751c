// engine_tour: a program of one's own on the Orvane engine, without the
// host: no threads, no terminal, no window. It takes a string from the
// memory manager's heap, writes it into a file of its own, reads it back,
// and reports through the debug channel, which also logs to DEBUG.LOG.
#include "orvane20.h"
#include "tfile.h"
#include "tmemmgr.h"
#include "tscreen.h"
#include "tstring.h"

int main()
{
    TScreen* screen = new TScreen;  // the debug channel shows its messages through it
    TString* greeting = new TString("Hello from the static heap", 40);
    DebugMsg(Debug_Logged, "string: %s (%lu of %lu characters)~", greeting->AsCharPtr(),
        greeting->Length(), greeting->MaxLength());

    TFile* file = new TFile(".", "TOUR.TXT");
    file->Close();  // a file that exists is open from the start
    file->Delete();
    bool written = file->Append() &&
        file->Write(
            reinterpret_cast<const unsigned char*>(greeting->AsCharPtr()), greeting->Length());
    dword size = file->FileSize();
    file->Close();
    unsigned char back[40] = {};
    bool read = file->Open() && file->Read(back, size < sizeof back ? size : sizeof back - 1);
    file->Close();
    DebugMsg(Debug_Logged, "file: %s, %lu bytes, read back \"%s\"~",
        written && read ? "written" : "failed", size, reinterpret_cast<const char*>(back));

    DebugMsg(Debug_Logged, "static heap: %lu bytes used, %lu free~", MemMgr.staticUsed,
        MemMgr.staticFree);
    delete file;
    delete greeting;
    delete screen;
    return written && read ? 0 : 1;
}
