#include "target/SessionEnd.h"

#include <windows.h>

SessionEndState TheSessionEnd;

void EndSession() {
    TheSessionEnd.over = true;
    PostQuitMessage(0);
}
