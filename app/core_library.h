#pragma once
// Where the check runner gets its checkers. The program sets the real library's two functions at
// start; tests set a scripted one.

#include "core/api/Veridane.h"

struct CoreLibrary {
    velk::veridane::Veridane* (*create)() = nullptr;
    void (*destroy)(velk::veridane::Veridane*) = nullptr;
};

void setCoreLibrary(const CoreLibrary& library);
CoreLibrary coreLibrary();
