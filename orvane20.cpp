// orvane20.cpp: the debug message channel and its globals.
//
// A message is formatted into DebugBuffer (cut at its end), appended to
// DEBUG.LOG under bit 29, shown through TheScreen, and then followed by a
// pause, a key wait or a stop as the whole flags word says. The log may fail
// in any way: the message is still shown and the flags still take effect.
#include "orvane20.h"

#include "pc/pcdos.h"
#include "tkeybrd.h"
#include "tmemmgr.h"
#include "tscreen.h"
#include "ttimer.h"
#include "ttxtfile.h"

#include <cstdarg>
#include <cstdlib>

char Debug_Disable_Flag = 0;
char DebugBuffer[1024];
dword DebugWidth = 0;
dword DebugHeight = 0;
const char Debug_End_Of_Line = '~';
const dword Debug_Number_Of_Rows = 5;
const dword Debug_Top_Left_X = 0;
const dword Debug_Top_Left_Y = 0;

namespace {

// Appends text to DEBUG.LOG in the current directory, opening and closing
// the file for this one message. Nothing happens when no file object can
// be made; the file's own failures are not looked at.
void logMessage(const char* text)
{
    TTextFile* log = new TTextFile(".", "DEBUG.LOG");
    if (log == nullptr)
        return;
    log->Append();
    log->WriteFormatted(text);
    delete log;
}

// Draws DebugBuffer in a framed window at the screen's top-left corner, or
// stops the program when the window does not fit.
void drawWindow(TScreen* screen, dword flags)
{
    DebugWidth = 80 * screen->GetFontMaxWidth() + 10;
    DebugHeight = Debug_Number_Of_Rows * screen->GetFontMaxHeight() + 10;
    if (DebugWidth - 1 >= screen->Width() || screen->Height() <= DebugHeight - 1) {
        screen->SetTextMode();
        DOS_printf("\n\n\n\n\n------------ ERROR IN DEBUGMSG --------------\n\n\n\n\n");
        DOS_printf("The debug window is too large to fit on the screen!\n\n\n\n");
        std::exit(1);
    }
    std::int32_t right = static_cast<std::int32_t>(DebugWidth);
    std::int32_t bottom = static_cast<std::int32_t>(DebugHeight);
    std::int32_t left = static_cast<std::int32_t>(Debug_Top_Left_X);
    std::int32_t top = static_cast<std::int32_t>(Debug_Top_Left_Y);
    screen->DrawFilledRect(left, top, right - 1, bottom - 1, 0);
    screen->DrawRect(left, top, right - 1, bottom - 1, 4);
    screen->DrawRect(left + 2, top + 2, right - 3, bottom - 3, 4);
    switch (flags) {
    case Debug_Pause: screen->SetFontColor(15); break;
    case Debug_Warning: screen->SetFontColor(14); break;
    case Debug_Error: screen->SetFontColor(4); break;
    case Debug_Fatal: screen->SetFontColor(12); break;
    default: break;
    }
    screen->DrawFormattedText(left + 10, top + 10, right - 11, bottom - 11, DebugBuffer);
}

// Waits for one key: through the keyboard driver when it is installed, else
// from the system keyboard buffer after discarding what was typed before.
// A key without a character comes as 0 and its scan code: both are read.
void waitForKey()
{
    if (TheKeyboard != nullptr) {
        TheKeyboard->WaitForKeypress();
        return;
    }
    while (kbhit())
        getch();
    if (getch() == 0)
        getch();
}

}  // namespace

// Formats, logs, shows, then pauses, waits or stops as flags says. Every
// stop is exit status 1 through the normal exit, so module-level objects are
// destroyed and the emulated PC restores the terminal. A nested
// message (a log file string that cannot be allocated reports through here)
// overwrites DebugBuffer, so this message is kept aside and put back.
void DebugMsg(dword flags, const char* format, ...)
{
    if (Debug_Disable_Flag != 0)
        return;
    std::va_list args;
    va_start(args, format);
    DOS_vsprintf(DebugBuffer, sizeof DebugBuffer, format, args);
    va_end(args);

    if (flags & Debug_Log_Bit) {
        char text[sizeof DebugBuffer];
        MemCopy(reinterpret_cast<unsigned char*>(text),
            reinterpret_cast<const unsigned char*>(DebugBuffer), sizeof text);
        logMessage(text);
        MemCopy(reinterpret_cast<unsigned char*>(DebugBuffer),
            reinterpret_cast<const unsigned char*>(text), sizeof text);
    }

    if (TheScreen == nullptr) {
        DOS_printf("Error in TDEBUG, There is no TGraphicsDevice created!!!\n");
        std::exit(1);
    }
    if (!TheScreen->InGraphicsMode())
        TheScreen->WriteFormattedText(DebugBuffer);
    else
        drawWindow(TheScreen, flags);

    if (flags == Debug_Fatal)
        std::exit(1);
    if (flags == Debug_Pause) {
        if (TheTimer != nullptr)
            TheTimer->WaitForMs(1000);
        else
            delay(1000);
    } else if (flags & Debug_Wait_Bit) {
        waitForKey();
    }
}
