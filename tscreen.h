// tscreen.h: the engine's video driver, a null driver.
//
// It reports an 80 x 50 screen, keeps no picture and answers every drawing,
// palette, font and mode operation with false, 0 or null. Its one output is
// WriteFormattedText, which prints a debug text on the console with each '~'
// turned into a line break and one more line break at the end. There is at
// most one screen object; TheScreen names it while it exists.
#pragma once

#include "orvane20.h"
#include "tobject.h"

#include <cstdint>

class TFont;
class TBitmap;

class TScreen : public TObject {
public:
    // Becomes TheScreen; a second screen object stops the program (status 1).
    TScreen();
    // Stops naming this object, so nothing can reach a deleted screen.
    ~TScreen() override;

    // The debug window's size in characters: 80 by 50.
    dword Width() const { return width; }
    dword Height() const { return height; }
    // One print per character, '~' as a line break, and a line break after all.
    void WriteFormattedText(const char* text);

    // The graphics operations: this text-mode driver has none, each answers
    // false (or null, or 0) and changes nothing.
    bool BlitChanges() { return false; }
    bool BlitScreen() { return false; }
    bool BlitRegion() { return false; }
    bool RotatePaletteDown(dword, dword) { return false; }
    bool RotatePaletteUp(dword, dword) { return false; }
    bool SetupRotate(dword) { return false; }
    bool FadeOutStep() { return false; }
    bool FadeInStep() { return false; }
    bool FadeOut() { return false; }
    bool FadeIn() { return false; }
    bool SetupFade(dword) { return false; }
    bool FadePaletteOut(dword, dword) { return false; }
    bool FadePaletteIn(dword, dword) { return false; }
    bool SetFontColor(dword /*colour*/) { return false; }
    bool Clear(dword) { return false; }
    bool InGraphicsMode() { return false; }
    bool SetTextMode() { return false; }
    bool SetOriginalMode() { return false; }
    bool SetGraphicsMode(dword) { return false; }
    TFont* GetSystemFont() { return nullptr; }
    dword GetFontMaxHeight() { return 0; }
    dword GetFontMaxWidth() { return 0; }
    bool PutScaledBitmap(std::int32_t, std::int32_t, std::int32_t, std::int32_t, TBitmap*)
    {
        return false;
    }
    bool PutBitmap(std::int32_t, std::int32_t, std::int32_t, std::int32_t, TBitmap*)
    {
        return false;
    }
    bool DrawFormattedText(std::int32_t /*left*/, std::int32_t /*top*/, std::int32_t /*right*/,
        std::int32_t /*bottom*/, const char* /*text*/)
    {
        return false;
    }
    bool DrawRect(std::int32_t /*left*/, std::int32_t /*top*/, std::int32_t /*right*/,
        std::int32_t /*bottom*/, dword /*colour*/)
    {
        return false;
    }
    bool DrawFilledRect(std::int32_t /*left*/, std::int32_t /*top*/, std::int32_t /*right*/,
        std::int32_t /*bottom*/, dword /*colour*/)
    {
        return false;
    }
    bool OverlayScaledBitmap(
        std::int32_t, std::int32_t, std::int32_t, std::int32_t, dword, TBitmap*)
    {
        return false;
    }
    bool OverlayBitmap(std::int32_t, std::int32_t, std::int32_t, std::int32_t, dword, TBitmap*)
    {
        return false;
    }

private:
    dword width;
    dword height;
    dword state;  // set to 1 at construction; nothing reads it
};

extern TScreen* TheScreen;  // the one screen object, null while there is none
