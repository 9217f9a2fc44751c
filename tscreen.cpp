// tscreen.cpp: the null video driver and its console text.
#include "tscreen.h"

#include "pc/pcdos.h"

#include <cstdlib>
#include <cstring>

TScreen* TheScreen = nullptr;

TScreen::TScreen() : TObject("Orvane 2.0 Video Driver"), width(0), height(0), state(0)
{
    // Tested before TheScreen is assigned, so the pointer to the first screen is never
    // overwritten.
    if (TheScreen != nullptr) {
        DOS_printf("ERROR... TScreen already exists!\n");
        std::exit(1);
    }
    TheScreen = this;
    width = 80;
    height = 50;
    state = 1;
}

TScreen::~TScreen()
{
    if (TheScreen == this)
        TheScreen = nullptr;
}

void TScreen::WriteFormattedText(const char* text)
{
    std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; i++) {
        // The text "a~b" prints a, a break, b and the closing break. Going through %c keeps a
        // percent sign in the text from being read as a format.
        if (text[i] == Debug_End_Of_Line)
            DOS_printf("\n");
        else
            DOS_printf("%c", text[i]);
    }
    DOS_printf("\n");
}
